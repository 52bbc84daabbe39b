// Starting and stopping build/corvessa-devhost as a child process, for every test and bench that
// needs one: the interface's Vitest tests, the benches and the browser tests (plain Node, hence
// JavaScript, with its types beside it in devhostProcess.d.mts).
//
// The port comes from CORVESSA_TEST_PORTS=FROM-TO when it is set, so that several runs can share
// a machine each in its own range: a free port of the range, tried in an order that starts at a
// random place. Without it the devhost picks any free port itself.
import { spawn } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const devhostBinary =
  process.env.CORVESSA_DEVHOST ?? path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../build/corvessa-devhost");

const START_LIMIT_MS = 10_000;
const LISTENING = /devhost listening on (http:\/\/127\.0\.0\.1:\d+)\//;
const PORT_TAKEN = /cannot listen on 127\.0\.0\.1:/;

// The ports to try, in order: every port of the range once, or [0] when no range is set.
export function testPorts(range = process.env.CORVESSA_TEST_PORTS) {
  if (range === undefined || range.trim() === "") return [0];
  const match = /^\s*(\d+)-(\d+)\s*$/.exec(range);
  const from = Number(match?.[1]);
  const to = Number(match?.[2]);
  if (!match || from < 1 || to > 65535 || from > to) {
    throw new Error(`CORVESSA_TEST_PORTS must be FROM-TO, two ports from 1 to 65535 in order, not "${range}"`);
  }
  const count = to - from + 1;
  const start = Math.floor(Math.random() * count);
  return Array.from({ length: count }, (_, i) => from + ((start + i) % count));
}

// One attempt on one port: the origin once the devhost listens, or why it did not.
function startOn(binary, port, sims, extraArgs) {
  const args = ["--port", String(port), ...sims.flatMap((sim) => ["--sim", sim]), ...extraArgs];
  const child = spawn(binary, args, { stdio: ["ignore", "pipe", "pipe"] });
  return new Promise((resolve) => {
    let seen = "";
    let errors = "";
    const settle = (result) => {
      clearTimeout(timer);
      child.stdout.removeAllListeners("data");
      child.stderr.removeAllListeners("data");
      resolve(result);
    };
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      settle({ error: new Error(`devhost did not start within ${START_LIMIT_MS} ms: ${seen}${errors}`) });
    }, START_LIMIT_MS);
    child.once("error", (error) => settle({ error }));
    // "close", not "exit": by then everything it wrote to stderr has been read.
    child.once("close", (code) => {
      settle({ error: new Error(`devhost exited with ${code}: ${seen}${errors}`), portTaken: PORT_TAKEN.test(errors) });
    });
    child.stderr.on("data", (chunk) => (errors += chunk));
    child.stdout.on("data", (chunk) => {
      seen += chunk;
      const match = LISTENING.exec(seen);
      if (!match) return;
      // From here on its messages go where the test's own go.
      process.stderr.write(errors);
      child.stderr.pipe(process.stderr, { end: false });
      child.stdout.resume();
      settle({ origin: match[1], child });
    });
  });
}

// `extraArgs` are further command-line options, such as a release feed for the updater.
export async function spawnDevhost(sims, binary = devhostBinary, extraArgs = []) {
  const ports = testPorts();
  for (const port of ports) {
    const started = await startOn(binary, port, sims, extraArgs);
    if (started.origin) return { origin: started.origin, child: started.child };
    if (!(port !== 0 && started.portTaken)) throw started.error;
  }
  throw new Error(`no free port in CORVESSA_TEST_PORTS=${process.env.CORVESSA_TEST_PORTS}`);
}

// How long a devhost may take to end on SIGTERM: its end waits a second for the keyboard's
// release and up to 10 s for a cancelled update step; past this it has hung.
const STOP_LIMIT_MS = 20_000;

// Ends it as a logout would; one that has not ended within the limit is killed, and the stop
// fails, so that no test waits on a hung devhost or leaves it running.
export async function stopDevhost(child, limitMs = STOP_LIMIT_MS) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once("exit", resolve));
  child.kill("SIGTERM");
  let timer;
  const hung = await Promise.race([
    exited.then(() => false),
    new Promise((resolve) => (timer = setTimeout(() => resolve(true), limitMs))),
  ]);
  clearTimeout(timer);
  if (!hung) return;
  child.kill("SIGKILL");
  await exited;
  throw new Error(`the devhost did not end within ${limitMs} ms of SIGTERM`);
}
