// @vitest-environment node
// The facade over the real bridge module and its HTTP transport, against the real core in the
// devhost with a simulated WIN60 HE.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import {
  devhostMissing,
  installDevhostPage,
  startDevhost,
  within,
  type Devhost,
  type DevhostPage,
  type WireEntry,
} from "../testing/devhost";
import type { DesktopHidBridge, HidConnectionEvent, HidInputReportEvent } from "./desktopHid";
import { DesktopHid, type DesktopHidDevice } from "./desktopHid";

const missing = devhostMissing();

const WIN60_FILTER = { vendorId: 0x2e3c, productId: 0xc365, usagePage: 0xff1b, usage: 0x91 };

describe.skipIf(missing)("the facade against the devhost", () => {
  let host: Devhost;
  let page: DevhostPage;
  let desktopHidBridge: DesktopHidBridge;

  beforeAll(async () => {
    host = await startDevhost(["win60he"]);
    page = installDevhostPage(host.origin);
    ({ desktopHidBridge } = await import("./desktopHidBridge"));
  });

  afterAll(async () => {
    await host?.stop();
  });

  // Each test finds the keyboard plugged in, in its own lighting; a failed test leaves no session
  // behind for the next one.
  beforeEach(async () => {
    await host.restoreKeyboards();
  });
  const devices: DesktopHidDevice[] = [];
  afterEach(async () => {
    await Promise.allSettled(devices.splice(0).map((device) => device.close()));
  });

  const eventStreamReady = () =>
    within(page.eventStreams.at(-1)?.ready ?? Promise.reject(new Error("no event stream")), 5000, "event stream");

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
    await eventStreamReady();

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

    const log = await host.get<WireEntry[]>("/sim/win60he/log");
    expect(log.at(-1)).toMatchObject({ kind: "output", reportId: 1, hex: `010701${"00".repeat(61)}` });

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
    await eventStreamReady();

    const disconnected = new Promise<HidConnectionEvent>((resolve) =>
      hid.addEventListener("disconnect", resolve, { once: true }),
    );
    await host.post("/sim/win60he/fault", { kind: "unplug" });
    const event = await within(disconnected, 5000, "disconnect");
    expect(event.device).toBe(device);
    expect("error" in event).toBe(false);
    expect(device.opened).toBe(false);
    await expect(device.sendReport(1, new Uint8Array(63))).rejects.toThrow("Device is closed.");
  });
});
