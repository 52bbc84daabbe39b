// Starts build/corvessa-devhost with simulated keyboards and waits for its
// "listening" line; every test gets its own host on a free port.
import { spawn } from "node:child_process";
import { fileURLToPath } from "node:url";
import path from "node:path";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const binary = process.env.CORVESSA_DEVHOST ?? path.join(root, "build/corvessa-devhost");

export async function startDevhost(...sims) {
  const args = ["--port", "0", ...sims.flatMap((sim) => ["--sim", sim])];
  const child = spawn(binary, args, { stdio: ["ignore", "pipe", "inherit"] });
  const origin = await new Promise((resolve, reject) => {
    let seen = "";
    const timer = setTimeout(() => reject(new Error(`devhost did not start: ${seen}`)), 10_000);
    child.once("exit", (code) => reject(new Error(`devhost exited with ${code}: ${seen}`)));
    child.stdout.on("data", (chunk) => {
      seen += chunk;
      const match = /devhost listening on (http:\/\/127\.0\.0\.1:\d+)\//.exec(seen);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
  });
  return {
    origin,
    async ipc(command, args = {}) {
      const response = await fetch(`${origin}/ipc/${command}`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(args),
      });
      return response.json();
    },
    async get(pathname) {
      const response = await fetch(`${origin}${pathname}`);
      return response.json();
    },
    async stop() {
      if (child.exitCode !== null) return;
      const exited = new Promise((resolve) => child.once("exit", resolve));
      child.kill("SIGTERM");
      await exited;
    },
  };
}

// Collects the server-sent events of /ipc/events until closed.
export function openEvents(origin) {
  const controller = new AbortController();
  const events = [];
  const waiters = [];
  const ready = fetch(`${origin}/ipc/events`, { signal: controller.signal }).then(async (response) => {
    const decoder = new TextDecoder();
    let buffer = "";
    try {
      for await (const chunk of response.body) {
        buffer += decoder.decode(chunk, { stream: true });
        let end;
        while ((end = buffer.indexOf("\n\n")) >= 0) {
          const block = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          const event = /^event: (.*)$/m.exec(block)?.[1];
          const data = /^data: (.*)$/m.exec(block)?.[1];
          events.push({ event, data: JSON.parse(data) });
          for (const waiter of [...waiters]) waiter();
        }
      }
    } catch (error) {
      if (error.name !== "AbortError") throw error;
    }
  });
  return {
    events,
    // Resolves with the first event that satisfies the test, waiting up to 5 s.
    waitFor(test) {
      return new Promise((resolve, reject) => {
        const check = () => {
          const found = events.find(test);
          if (!found) return false;
          clearTimeout(timer);
          waiters.splice(waiters.indexOf(check), 1);
          resolve(found);
          return true;
        };
        const timer = setTimeout(() => {
          waiters.splice(waiters.indexOf(check), 1);
          reject(new Error(`no such event among ${JSON.stringify(events)}`));
        }, 5000);
        waiters.push(check);
        check();
      });
    },
    close() {
      controller.abort();
      return ready.catch(() => {});
    },
  };
}
