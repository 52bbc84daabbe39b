// One Xvfb per test process for the engines and the program's windows. Xvfb picks a free display
// itself (-displayfd). It ends when the process ends, as every child registered with
// endWithProcess does, even when a test forgot to close its page.
import { spawn } from "node:child_process";
import { endWithProcess } from "./children.mjs";

let display = null;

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
