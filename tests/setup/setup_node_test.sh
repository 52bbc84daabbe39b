#!/usr/bin/env bash
# The set-up on a machine whose node is missing or too old: scripts/setup-node must put a current
# Node.js and npm into the project's folder, and scripts/node-env must put them first on PATH.
# Ends with "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

real_node=$(command -v node)
real_npm_cli=$(readlink -f "$(command -v npm)")

# A PATH that has every tool of the machine but node: npm stays, running on its own node, as
# Debian's npm does.
hidden="$work/path-without-node"
mkdir -p "$hidden"
for dir in /usr/local/sbin /usr/local/bin /usr/sbin /usr/bin /sbin /bin; do
  [[ -d $dir ]] || continue
  for tool in "$dir"/*; do
    name=${tool##*/}
    case $name in node | nodejs | npm | npx) continue ;; esac
    [[ -e "$hidden/$name" ]] || ln -s "$tool" "$hidden/$name"
  done
done
printf '#!/bin/sh\nexec "%s" "%s" "$@"\n' "$real_node" "$real_npm_cli" >"$hidden/npm"
chmod 755 "$hidden/npm"

# A node that says it is 18, found before everything else.
old="$work/old-node"
mkdir -p "$old"
printf '#!/bin/sh\nif [ "$1" = "--version" ]; then echo v18.19.0; exit 0; fi\necho "node 18 cannot run this" >&2; exit 1\n' >"$old/node"
chmod 755 "$old/node"

check() {
  local name=$1
  shift
  if "$@"; then
    echo "ok - $name"
    passed=$((passed + 1))
  else
    echo "not ok - $name"
    failed=$((failed + 1))
  fi
}

# Runs the set-up with PATH=$1 into $2, then asks the PATH that scripts/node-env gives which node
# and npm it finds and which versions they are.
installs_current_node() {
  local path=$1 dir=$2 found
  PATH=$path CORVESSA_NODE_DIR=$dir "$root/scripts/setup-node" >"$dir.log" 2>&1 || { cat "$dir.log"; return 1; }
  found=$(PATH=$path CORVESSA_NODE_DIR=$dir bash -c 'source scripts/node-env; command -v node; node --version; npm --version' 2>&1)
  [[ "$found" == "$dir/bin/node"$'\n'v24.*$'\n'11.* ]] || { echo "found: $found"; return 1; }
  # A second run finds the copy in place and does nothing.
  PATH=$path CORVESSA_NODE_DIR=$dir "$root/scripts/setup-node" >"$dir.again.log" 2>&1 || return 1
  [[ ! -s "$dir.again.log" ]] || { cat "$dir.again.log"; return 1; }
}

keeps_recent_node() {
  local dir="$work/unused"
  CORVESSA_NODE_DIR=$dir "$root/scripts/setup-node" || return 1
  [[ ! -e $dir ]]
}

# Runs every bench that starts node from a copy of it in a tree of its own, where the machine's
# node is the old one and the project's copy is a stand-in that says who it is: each must reach
# the project's node.
benches_run_project_node() {
  local tree="$work/bench-tree" bench name out ok=0
  mkdir -p "$tree/bench" "$tree/scripts" "$tree/build" "$tree/project-node/bin" "$tree/ui/node_modules" \
    "$tree/e2e/node_modules/playwright-core" "$tree/e2e/node_modules/esbuild"
  cp scripts/node-env "$tree/scripts/"
  # What the benches look for before they start node.
  for binary in corvessa-devhost corvessa-simulated; do
    printf '#!/bin/sh\n' >"$tree/build/$binary"
    chmod 755 "$tree/build/$binary"
  done
  printf '#!/bin/sh\necho "project node"\n' >"$tree/project-node/bin/node"
  chmod 755 "$tree/project-node/bin/node"
  for bench in bench/*; do
    [[ -f $bench ]] && grep -q 'node bench/src/' "$bench" || continue
    name=${bench##*/}
    cp "$bench" "$tree/bench/$name"
    out=$(PATH=$old:$hidden CORVESSA_NODE_DIR="$tree/project-node" "$tree/bench/$name" 2>&1)
    [[ $out == "project node" ]] || { echo "$name: $out"; ok=1; }
  done
  return $ok
}

check "no node on PATH: a current Node.js and npm in the project's folder" \
  installs_current_node "$hidden" "$work/node-hidden"
check "a node that reports 18: a current Node.js and npm in the project's folder" \
  installs_current_node "$old:$hidden" "$work/node-old"
check "a recent node on PATH is kept" keeps_recent_node
check "every bench that starts node runs the project's node" benches_run_project_node

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
