// @vitest-environment node
// The facade over the real bridge module and its HTTP transport, against the real core in the
// devhost with a simulated WIN60 HE.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync } from "node:fs";
import path from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { EventSourceLike, HostWindow } from "../app/transports";
import type { DesktopHidBridge, HidConnectionEvent, HidInputReportEvent } from "./desktopHid";
import { DesktopHid, type DesktopHidDevice } from "./desktopHid";

const binary = process.env.CORVESSA_DEVHOST ?? path.resolve(__dirname, "../../build/corvessa-devhost");
const missing = !existsSync(binary);
if (missing) console.warn(`devhost tests skipped: ${binary} is missing (build the corvessa-devhost target first)`);

const WIN60_FILTER = { vendorId: 0x2e3c, productId: 0xc365, usagePage: 0xff1b, usage: 0x91 };

async function startDevhost(): Promise<{ child: ChildProcess; origin: string }> {
  const child = spawn(binary, ["--port", "0", "--sim", "win60he"], { stdio: ["ignore", "pipe", "inherit"] });
  const origin = await new Promise<string>((resolve, reject) => {
    let seen = "";
    const timer = setTimeout(() => reject(new Error(`devhost did not start: ${seen}`)), 10_000);
    child.once("exit", (code) => reject(new Error(`devhost exited with ${code}: ${seen}`)));
    child.stdout?.on("data", (chunk: Buffer) => {
      seen += chunk.toString();
      const match = /devhost listening on (http:\/\/127\.0\.0\.1:\d+)\//.exec(seen);
      if (match?.[1]) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
  });
  return { child, origin };
}

// Node has no EventSource: the devhost's event stream read from a fetch body.
function eventSourceClass(origin: string) {
  return class FetchEventSource implements EventSourceLike {
    static opened: FetchEventSource[] = [];
    readonly ready: Promise<void>;
    private readonly listeners = new Map<string, Set<(event: MessageEvent) => void>>();
    private readonly controller = new AbortController();

    constructor(url: string) {
      FetchEventSource.opened.push(this);
      let connected!: () => void;
      this.ready = new Promise((resolve) => (connected = resolve));
      void this.read(url, connected);
    }

    private async read(url: string, connected: () => void) {
      try {
        const response = await fetch(`${origin}${url}`, { signal: this.controller.signal });
        connected();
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
            for (const listener of [...(this.listeners.get(type) ?? [])]) {
              listener(new MessageEvent(type, { data }));
            }
          }
        }
      } catch (error) {
        if (!this.controller.signal.aborted) throw error;
      }
    }

    addEventListener(type: string, listener: (event: MessageEvent) => void) {
      if (!this.listeners.has(type)) this.listeners.set(type, new Set());
      this.listeners.get(type)?.add(listener);
    }
    removeEventListener(type: string, listener: (event: MessageEvent) => void) {
      this.listeners.get(type)?.delete(listener);
    }
    close() {
      this.controller.abort();
    }
  };
}

function within<T>(promise: Promise<T>, ms: number, what: string): Promise<T> {
  return Promise.race([
    promise,
    new Promise<T>((_, reject) => setTimeout(() => reject(new Error(`no ${what} within ${ms} ms`)), ms)),
  ]);
}

describe.skipIf(missing)("the facade against the devhost", () => {
  let host: { child: ChildProcess; origin: string };
  let EventSourceClass: ReturnType<typeof eventSourceClass>;
  let desktopHidBridge: DesktopHidBridge;

  beforeAll(async () => {
    host = await startDevhost();
    EventSourceClass = eventSourceClass(host.origin);
    // The page as the devhost serves it: a loopback http origin, where the bridge module
    // picks the HTTP transport by itself.
    const page: HostWindow = {
      location: { protocol: "http:", hostname: "127.0.0.1" },
      fetch: (input, init) => fetch(`${host.origin}${input}`, init),
      EventSource: EventSourceClass,
    };
    Object.assign(globalThis, { window: page });
    ({ desktopHidBridge } = await import("./desktopHidBridge"));
  });

  afterAll(async () => {
    if (!host || host.child.exitCode !== null) return;
    const exited = new Promise((resolve) => host.child.once("exit", resolve));
    host.child.kill("SIGTERM");
    await exited;
  });

  // A failed test leaves no session behind for the next one.
  const devices: DesktopHidDevice[] = [];
  afterEach(async () => {
    await Promise.allSettled(devices.splice(0).map((device) => device.close()));
  });

  const sim = async (pathname: string, body?: unknown) => {
    const response = await fetch(`${host.origin}${pathname}`, body === undefined ? {} : { method: "POST", body: JSON.stringify(body) });
    return response.json() as Promise<unknown>;
  };

  it("lists, opens, writes the lighting read, receives its input report and closes", async () => {
    const offered: string[] = [];
    const hid = new DesktopHid(desktopHidBridge, async (entries) => {
      offered.push(...entries.map((entry) => entry.productName));
      return entries[0];
    });
    const [device] = await hid.requestDevice({ filters: [WIN60_FILTER] });
    expect(offered).toEqual(["AULA WIN60 HE"]);
    if (!device) throw new Error("no device chosen");
    devices.push(device);
    expect(device.info.id).toMatch(/^[0-9a-f]{16}$/);

    await device.open();
    expect(device.opened).toBe(true);
    await within(EventSourceClass.opened.at(-1)?.ready ?? Promise.reject(new Error("no event stream")), 5000, "event stream");

    const received = new Promise<HidInputReportEvent>((resolve) =>
      device.addEventListener("inputreport", resolve, { once: true }),
    );
    const lightingRead = new Uint8Array(63);
    lightingRead.set([0x07, 0x01]);
    await device.sendReport(1, lightingRead);
    const report = await within(received, 5000, "input report");
    expect(report.reportId).toBe(1);
    expect(report.data.byteLength).toBe(63);
    expect([report.data.getUint8(0), report.data.getUint8(1)]).toEqual([0x07, 0x01]);

    const log = (await sim("/sim/win60he/log")) as { kind: string; reportId: number; hex: string }[];
    expect(log.at(-1)).toEqual({ kind: "output", reportId: 1, hex: `010701${"00".repeat(61)}` });

    await device.close();
    expect(device.opened).toBe(false);
    // The session is gone in the core: the device opens again at once.
    await device.open();
    await device.close();
  });

  it("reports the keyboard's unplugging as a disconnect", async () => {
    const hid = new DesktopHid(desktopHidBridge, async (entries) => entries[0]);
    const [device] = await hid.requestDevice({ filters: [WIN60_FILTER] });
    if (!device) throw new Error("no device chosen");
    devices.push(device);
    await device.open();
    await within(EventSourceClass.opened.at(-1)?.ready ?? Promise.reject(new Error("no event stream")), 5000, "event stream");

    const disconnected = new Promise<HidConnectionEvent>((resolve) =>
      hid.addEventListener("disconnect", resolve, { once: true }),
    );
    await sim("/sim/win60he/fault", { kind: "unplug" });
    const event = await within(disconnected, 5000, "disconnect");
    expect(event.device).toBe(device);
    expect("error" in event).toBe(false);
    expect(device.opened).toBe(false);
    await expect(device.sendReport(1, new Uint8Array(63))).rejects.toThrow("Device is closed.");
  });
});
