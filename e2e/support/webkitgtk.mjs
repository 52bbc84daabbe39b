// WebKitGTK, the engine the program runs in: Debian's WebKitWebDriver launching the engine's own
// MiniBrowser in automation mode on this process's Xvfb, spoken to over W3C WebDriver. Every
// page gets its own driver and browser, so pages never share state.
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { endWithProcess } from "./children.mjs";
import { virtualDisplay } from "./display.mjs";
import { freeTestPort, releaseTestPort } from "./ports.mjs";

const driverBinary = process.env.WEBKIT_WEBDRIVER ?? "/usr/bin/WebKitWebDriver";
const browserBinary =
  process.env.WEBKIT_MINIBROWSER ?? "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const requestTimeout = 60_000;

// Why this machine cannot run the engine, or null when it can.
export function webkitgtkMissing() {
  if (!existsSync(driverBinary)) return `${driverBinary} is missing (scripts/setup installs webkit2gtk-driver)`;
  if (!existsSync(browserBinary)) return `${browserBinary} is missing (scripts/setup installs libwebkit2gtk-4.1)`;
  return null;
}

// A WebDriver session in a fresh MiniBrowser, or in `browser` ({ binary, args }: a program that
// embeds WebKitGTK and accepts automation) with `env` added to its environment; `command` sends
// one request and returns its value.
export async function openWebKitSession({ browser = { binary: browserBinary, args: ["--automation"] }, env = {} } = {}) {
  const missing = webkitgtkMissing();
  if (missing) throw new Error(`WebKitGTK cannot start: ${missing}`);
  if (!existsSync(browser.binary)) throw new Error(`WebKitGTK cannot start: ${browser.binary} is missing`);
  const display = await virtualDisplay();
  let lastError;
  // The port is free when chosen but another process may bind it first: then try another.
  for (let attempt = 0; attempt < 3; attempt++) {
    const port = await freeTestPort();
    try {
      return await startDriver(display, port, browser, env);
    } catch (error) {
      releaseTestPort(port);
      lastError = error;
    }
  }
  throw lastError;
}

async function startDriver(display, port, browser, env) {
  const driver = spawn(driverBinary, [`--port=${port}`, "--host=127.0.0.1"], {
    env: {
      ...process.env,
      ...env,
      DISPLAY: display,
      // The web process sandbox needs user namespaces that a CI container may not give.
      WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: "1",
      NO_AT_BRIDGE: "1",
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  endWithProcess(driver);
  let spawnError = null;
  driver.once("error", (error) => (spawnError = error));
  let output = "";
  driver.stdout.on("data", (chunk) => (output = (output + chunk).slice(-4000)));
  driver.stderr.on("data", (chunk) => (output = (output + chunk).slice(-4000)));
  const exited = new Promise((resolve) => driver.once("exit", (code, signal) => resolve(signal ?? code)));
  driver.once("exit", () => releaseTestPort(port));
  const base = `http://127.0.0.1:${port}`;
  const stop = async () => {
    if (driver.exitCode !== null || driver.signalCode !== null) return;
    driver.kill("SIGTERM");
    const timer = setTimeout(() => driver.kill("SIGKILL"), 5000);
    await exited;
    clearTimeout(timer);
  };

  async function request(method, path, body) {
    let response;
    try {
      response = await fetch(base + path, {
        method,
        headers: body === undefined ? {} : { "Content-Type": "application/json" },
        body: body === undefined ? undefined : JSON.stringify(body),
        signal: AbortSignal.timeout(requestTimeout),
      });
    } catch (error) {
      throw new Error(`WebKitWebDriver ${method} ${path}: ${error.message}; driver output: ${output}`);
    }
    const text = await response.text();
    let reply;
    try {
      reply = JSON.parse(text);
    } catch {
      throw new Error(`WebKitWebDriver ${method} ${path}: HTTP ${response.status} ${text.slice(0, 500)}`);
    }
    if (!response.ok) {
      const error = new Error(reply.value?.message || reply.value?.error || `HTTP ${response.status}`);
      error.webdriverError = reply.value?.error;
      throw error;
    }
    return reply.value;
  }

  try {
    // The driver answers /status once it listens.
    const deadline = Date.now() + 10_000;
    for (;;) {
      if (spawnError) throw new Error(`cannot run ${driverBinary}: ${spawnError.message}`);
      if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${driver.exitCode}: ${output}`);
      try {
        const status = await request("GET", "/status");
        if (status.ready) break;
      } catch {
        // not listening yet
      }
      if (Date.now() > deadline) throw new Error(`WebKitWebDriver did not answer within 10 s: ${output}`);
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
    const session = await request("POST", "/session", {
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": browser,
          timeouts: { script: requestTimeout - 5000, pageLoad: 30_000, implicit: 0 },
        },
      },
    });
    const prefix = `/session/${session.sessionId}`;
    return {
      command: (method, path, body) => request(method, prefix + path, body),
      async close() {
        try {
          await request("DELETE", prefix);
        } finally {
          await stop();
        }
      },
    };
  } catch (error) {
    await stop();
    throw new Error(`WebKitGTK cannot start: ${error.message}`);
  }
}
