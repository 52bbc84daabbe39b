// Starts build/corvessa-devhost with simulated keyboards and waits for its
// "listening" line; every test gets its own host, on a port of
// CORVESSA_TEST_PORTS=FROM-TO when set, else on any free one.
import { devhostBinary, spawnDevhost, stopDevhost } from "../../ui/testing/devhostProcess.mjs";
import { assertNoRefusals } from "../../ui/testing/simChecks.mjs";
import { endWithProcess } from "./children.mjs";
import { within } from "./waits.mjs";

export { assertNoRefusals, waitBreaches } from "../../ui/testing/simChecks.mjs";

export function startDevhost(...sims) {
  return startDevhostWith({ sims });
}

// How long a test waits for the event stream's confirmation and for an event: past this it has
// hung, whatever the load.
const EVENT_LIMIT_MS = 15_000;

// `args`: further devhost options, such as the updater's release feed. The sessions measure their
// bounds on the slept clock: no journey is about a frame's bound, and a loaded machine that keeps
// the session's thread waiting must not reach one.
export async function startDevhostWith({ sims = [], args = [] }) {
  const { origin, child } = await spawnDevhost(sims, devhostBinary, ["--slept-clock", ...args]);
  // A devhost that a failed test did not stop ends with the test process.
  endWithProcess(child);
  return {
    origin,
    child,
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
    // Ends it as a logout would; one that does not end in time is killed, and the test fails.
    stop: () => stopDevhost(child),
  };
}

// Collects the server-sent events of /ipc/events until closed. Resolves once the
// devhost has confirmed the stream with its first event, "ready" (which is not
// collected): every event emitted from then on is.
export async function openEvents(origin) {
  const controller = new AbortController();
  const events = [];
  const waiters = [];
  let confirmed;
  const confirmation = new Promise((resolve) => (confirmed = resolve));
  const reading = fetch(`${origin}/ipc/events`, { signal: controller.signal }).then(async (response) => {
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
          if (event === "ready") {
            confirmed(true);
            continue;
          }
          events.push({ event, data: JSON.parse(data) });
          for (const waiter of [...waiters]) waiter();
        }
      }
    } catch (error) {
      if (error.name !== "AbortError") throw error;
    }
  });
  // A stream that ends or fails before its confirmation fails the caller.
  const ended = reading.then(() => false, () => false);
  if (!(await within(Promise.race([confirmation, ended]), EVENT_LIMIT_MS, "the event stream's ready").catch(() => false))) {
    controller.abort();
    throw new Error(`the devhost did not confirm the event stream at ${origin}/ipc/events`);
  }
  return {
    events,
    // Resolves with the first event that satisfies the test, once it has come.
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
          reject(new Error(`no such event within ${EVENT_LIMIT_MS} ms among ${JSON.stringify(events)}`));
        }, EVENT_LIMIT_MS);
        waiters.push(check);
        check();
      });
    },
    close() {
      controller.abort();
      return reading.catch(() => {});
    },
  };
}
