// The devhost as a Node process drives it: started on a free port with simulated keyboards, the
// page's global object pointed at it (so that the bridge module picks its HTTP transport), and
// the simulator's own endpoints.
import type { ChildProcess } from "node:child_process";
import { existsSync } from "node:fs";
import type { EventSourceLike, HostWindow } from "../bridge/transports";
import { devhostBinary, spawnDevhost, stopDevhost } from "./devhostProcess.mjs";
import { assertNoRefusals } from "./simChecks.mjs";
import { EventSourceListeners } from "./eventSourceListeners";

export { devhostBinary };

// Whether the devhost is not built; says so on the console, as the tests that need it are skipped.
export function devhostMissing(): boolean {
  const missing = !existsSync(devhostBinary);
  if (missing) console.warn(`devhost tests skipped: ${devhostBinary} is missing (build the corvessa-devhost target first)`);
  return missing;
}

// `promise`, or a rejection naming `what` once `ms` milliseconds have passed without it.
export function within<T>(promise: Promise<T>, ms: number, what: string): Promise<T> {
  return Promise.race([
    promise,
    new Promise<T>((_, reject) => setTimeout(() => reject(new Error(`no ${what} within ${ms} ms`)), ms)),
  ]);
}

export const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// Reads until the value is what the test waits for (a keyboard's LEDs, its state), polling every 20 ms.
export async function until<T>(read: () => Promise<T>, done: (value: T) => boolean, what: string, ms = 5000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const value = await read();
    if (done(value)) return value;
    if (Date.now() > end) throw new Error(`no ${what} within ${ms} ms: ${JSON.stringify(value)}`);
    await sleep(20);
  }
}

export interface SimKeyboard {
  name: string;
  path: string;
  vid: number;
  pid: number;
  state: "own-lighting" | "software-lighting" | "unplugged";
  refused: number;
  lastRefusal: string | null;
}

export interface WireEntry {
  kind: "output" | "feature-set" | "feature-get";
  reportId: number;
  hex: string;
  us: number;
}

// The knobs a test turns, by keyboard name, each at the value it rests at.
export type RestingOptions = Readonly<Record<string, Readonly<Record<string, number>>>>;

export interface Devhost {
  readonly origin: string;
  readonly child: ChildProcess;
  get<T>(pathname: string): Promise<T>;
  post<T>(pathname: string, body: unknown): Promise<T>;
  // Fails when any simulated keyboard refused a packet.
  noRefusals(): Promise<void>;
  // Every simulated keyboard as a test should find it, whatever the test before it left: its
  // fault switches off, the knobs given at their resting values, and plugged in afresh, so that
  // it shows its own lighting and keeps nothing of an earlier session.
  restoreKeyboards(resting?: RestingOptions): Promise<void>;
  stop(): Promise<void>;
}

// A keyboard loses power only once it notices the unplug, when it is next touched; reading its
// LEDs touches it.
async function replug(host: Pick<Devhost, "get" | "post">, name: string): Promise<void> {
  const state = async () => (await host.get<SimKeyboard[]>("/sim")).find((keyboard) => keyboard.name === name)?.state;
  await host.post(`/sim/${name}/fault`, { kind: "unplug" });
  await host.get(`/sim/${name}/leds`);
  if ((await state()) !== "unplugged") throw new Error(`${name} did not unplug`);
  await host.post(`/sim/${name}/fault`, { kind: "unplug", on: false });
  const plugged = await state();
  if (plugged !== "own-lighting") throw new Error(`${name} plugged in again shows ${plugged}, not its own lighting`);
}

async function restoreKeyboards(host: Pick<Devhost, "get" | "post">, resting: RestingOptions): Promise<void> {
  const keyboards = await host.get<SimKeyboard[]>("/sim");
  const unknown = Object.keys(resting).filter((name) => !keyboards.some((keyboard) => keyboard.name === name));
  if (unknown.length > 0) throw new Error(`no simulated keyboard named ${unknown.join(", ")}`);
  await Promise.all(
    keyboards.map(async ({ name }) => {
      for (const kind of ["silent", "error", "slow"]) await host.post(`/sim/${name}/fault`, { kind, on: false });
      for (const [knob, value] of Object.entries(resting[name] ?? {})) {
        const answer = await host.post(`/sim/${name}/option`, { name: knob, value });
        if (JSON.stringify(answer) !== JSON.stringify({ ok: null })) {
          throw new Error(`${name} refused its knob ${knob} at ${value}: ${JSON.stringify(answer)}`);
        }
      }
      await replug(host, name);
    }),
  );
}

// On a port of CORVESSA_TEST_PORTS when set (see devhostProcess.mjs), else on any free one. Its
// sessions measure their bounds on the slept clock: none of these tests is about a frame's bound,
// and a loaded machine that keeps the session's thread waiting must not reach one.
export async function startDevhost(sims: readonly string[]): Promise<Devhost> {
  const { origin, child } = await spawnDevhost(sims, devhostBinary, ["--slept-clock"]);
  const request = async <T>(pathname: string, init?: RequestInit): Promise<T> => {
    const response = await fetch(`${origin}${pathname}`, init);
    return (await response.json()) as T;
  };
  const host = {
    get: <T>(pathname: string) => request<T>(pathname),
    post: <T>(pathname: string, body: unknown) => request<T>(pathname, { method: "POST", body: JSON.stringify(body) }),
  };
  return {
    origin,
    child,
    ...host,
    noRefusals: () => assertNoRefusals(origin),
    restoreKeyboards: (resting = {}) => restoreKeyboards(host, resting),
    stop: () => stopDevhost(child),
  };
}

// An event stream the page opened; `ready` settles once the devhost has confirmed it with its
// first event, "ready": every event emitted after that reaches the page.
export interface DevhostEventStream extends EventSourceLike {
  readonly ready: Promise<void>;
}

// Node has no EventSource: the devhost's event stream read from a fetch body. Every stream opened
// goes into `opened`, the newest last.
function fetchEventSource(origin: string, opened: DevhostEventStream[]): new (url: string) => EventSourceLike {
  return class FetchEventSource extends EventSourceListeners implements DevhostEventStream {
    readonly ready: Promise<void>;
    private readonly controller = new AbortController();

    constructor(url: string) {
      super();
      opened.push(this);
      let connected!: () => void;
      this.ready = new Promise((resolve) => (connected = resolve));
      void this.read(url, connected);
    }

    private async read(url: string, connected: () => void) {
      try {
        const response = await fetch(`${origin}${url}`, { signal: this.controller.signal });
        if (!response.body) return;
        const decoder = new TextDecoder();
        let buffer = "";
        const reader = response.body.getReader();
        for (let chunk = await reader.read(); !chunk.done; chunk = await reader.read()) {
          buffer += decoder.decode(chunk.value, { stream: true });
          let end: number;
          while ((end = buffer.indexOf("\n\n")) >= 0) {
            const block = buffer.slice(0, end);
            buffer = buffer.slice(end + 2);
            const type = /^event: (.*)$/m.exec(block)?.[1] ?? "message";
            const data = /^data: (.*)$/m.exec(block)?.[1] ?? "";
            if (type === "ready") connected();
            this.deliver(type, data);
          }
        }
      } catch (error) {
        if (!this.controller.signal.aborted) throw error;
      }
    }

    close() {
      this.controller.abort();
    }
  };
}

export interface DevhostPage {
  // The page's global object as the bridge sees it.
  readonly window: HostWindow;
  // The event streams the page has opened, the newest last.
  readonly eventStreams: readonly DevhostEventStream[];
}

// The page as the devhost serves it: a loopback http origin, where the bridge module picks the
// HTTP transport by itself. Must run before the bridge module is first imported.
export function installDevhostPage(origin: string): DevhostPage {
  const eventStreams: DevhostEventStream[] = [];
  const page: HostWindow = {
    location: { protocol: "http:", hostname: "127.0.0.1" },
    fetch: (input, init) => fetch(`${origin}${input}`, init),
    EventSource: fetchEventSource(origin, eventStreams),
  };
  Object.assign(globalThis, { window: page });
  return { window: page, eventStreams };
}

// The frame packets (command 0x0F) of a WIN60 HE's wire log with the given packet index.
export function win60FramePackets(log: readonly WireEntry[], index: number): WireEntry[] {
  const indexHex = index.toString(16).padStart(4, "0");
  return log.filter((entry) => entry.kind === "output" && entry.hex.startsWith(`010f00${indexHex}`));
}
