// One Xvfb per test process for the engines that need a window. Xvfb picks a free display
// itself (-displayfd). It and every child registered here end when the process ends, even when
// a test forgot to close its page.
import { spawn } from "node:child_process";

const children = new Set();
let display = null;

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

// Resolves with the DISPLAY value (":N") of this process's Xvfb, starting it on first use.
export function virtualDisplay() {
  display ??= startXvfb().catch((error) => {
    display = null;
    throw error;
  });
  return display;
}

function startXvfb() {
  let xvfb;
  try {
    xvfb = spawn("Xvfb", ["-displayfd", "1", "-screen", "0", "1600x1200x24", "-nolisten", "tcp"], {
      stdio: ["ignore", "pipe", "pipe"],
    });
  } catch (error) {
    return Promise.reject(new Error(`cannot start Xvfb (scripts/setup installs it): ${error.message}`));
  }
  endWithProcess(xvfb);
  xvfb.once("exit", () => {
    display = null;
  });
  return new Promise((resolve, reject) => {
    let seen = "";
    let errors = "";
    const timer = setTimeout(() => {
      xvfb.kill("SIGKILL");
      reject(new Error(`Xvfb did not report its display within 10 s: ${errors.slice(-500)}`));
    }, 10_000);
    xvfb.once("error", (error) => {
      clearTimeout(timer);
      reject(new Error(`cannot start Xvfb (scripts/setup installs it): ${error.message}`));
    });
    xvfb.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`Xvfb exited with ${code}: ${errors.slice(-500)}`));
    });
    xvfb.stderr.on("data", (chunk) => (errors += chunk));
    xvfb.stdout.on("data", (chunk) => {
      seen += chunk;
      const match = /^(\d+)\n/.exec(seen);
      if (match) {
        clearTimeout(timer);
        resolve(`:${match[1]}`);
      }
    });
  });
}
