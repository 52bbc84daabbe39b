// The program users run, in its real window: build/corvessa-simulated (the same program over
// simulated keyboards) started by WebKitWebDriver with its automation flag, on this process's
// Xvfb, with a private home, so that nothing of the user's own session is read or written. Its
// keyboards' "/sim" routes answer on a loopback port of their own.
import { mkdtempSync, mkdirSync, chmodSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { openProgramPage } from "./engines.mjs";
import { freeTestPort, releaseTestPort } from "./ports.mjs";
import { assertNoRefusals } from "../../ui/testing/simChecks.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const simulatedProgram = path.join(root, "build/corvessa-simulated");

// A private home: runtime folder (single-instance lock and socket), data (localStorage,
// IndexedDB), configuration (start at login) and cache.
export function privateHome() {
  const home = mkdtempSync(path.join(tmpdir(), "corvessa-window-"));
  for (const folder of ["runtime", "data", "config", "cache"]) mkdirSync(path.join(home, folder));
  chmodSync(path.join(home, "runtime"), 0o700);
  return {
    home,
    env: {
      HOME: home,
      XDG_RUNTIME_DIR: path.join(home, "runtime"),
      XDG_DATA_HOME: path.join(home, "data"),
      XDG_CONFIG_HOME: path.join(home, "config"),
      XDG_CACHE_HOME: path.join(home, "cache"),
    },
    // The program's web processes may still be writing their caches as the window closes:
    // a folder that fills again while it is removed is tried again.
    remove: () => rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }),
  };
}

// Opens the program's window with the simulated keyboards `sims` ("NAME[:PID]"). Gives the page
// (as openPage does) and `host.get(PATH)` for the keyboards' routes, like the devhost's. The
// sessions measure their bounds on the slept clock, as the tests' devhost does (no test is about
// those bounds, and a busy machine must not reach them); a bench asks for the program's own,
// `clock: "steady"`.
export async function openProgramWindow(sims, { home = privateHome(), width, height, clock = "slept" } = {}) {
  const port = await freeTestPort();
  const args = ["--automation", ...sims.flatMap((sim) => ["--sim", sim]), "--sim-port", String(port)];
  if (clock === "slept") args.push("--slept-clock");
  let page;
  try {
    page = await openProgramPage({ binary: simulatedProgram, args, env: home.env }, { width, height });
  } catch (error) {
    releaseTestPort(port);
    home.remove();
    throw error;
  }
  const origin = `http://127.0.0.1:${port}`;
  return {
    page,
    host: {
      origin,
      async get(pathname) {
        const response = await fetch(`${origin}${pathname}`);
        return response.json();
      },
      async post(pathname, body) {
        const response = await fetch(`${origin}${pathname}`, {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify(body),
        });
        return response.json();
      },
      // Fails when any simulated keyboard refused a packet.
      noRefusals: () => assertNoRefusals(origin),
    },
    async close() {
      try {
        // The program keeps its window when the driver closes the browsing context (only the
        // interface decides about closing); the driver then ends it with the session.
        await page.close().catch(() => {});
      } finally {
        releaseTestPort(port);
        home.remove();
      }
    },
  };
}
