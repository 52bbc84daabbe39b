// Child processes that end with the test process, even when a test's failure left one running.
const children = new Set();

function endChildren() {
  for (const child of children) {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
  }
}
process.once("exit", endChildren);
for (const signal of ["SIGINT", "SIGTERM"]) {
  process.once(signal, () => {
    endChildren();
    process.exit(128 + (signal === "SIGINT" ? 2 : 15));
  });
}

// Keeps `child` from holding the process open and ends it with the process.
export function endWithProcess(child) {
  children.add(child);
  child.once("exit", () => children.delete(child));
  child.unref();
  for (const stream of [child.stdin, child.stdout, child.stderr]) stream?.unref?.();
}
