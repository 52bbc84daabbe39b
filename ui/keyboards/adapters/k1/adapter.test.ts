import { describe, expect, it } from "vitest";
import type { HidDeviceEntry } from "../../../device/hidTypes";
import { FakeHid, hidCollection, hidReport, type ScriptReply, type TranscriptEntry } from "../../testing/fakeHid";
import { outcome, settledAt } from "../../testing/virtualClock";
import type { AdapterEvent } from "../types";
import { K1Adapter, k1FrameReport } from ".";

const IDENTITY_REQUEST = [0x82, 0x01, 0x00, 0x01, 0x00, 0x0a, 0x00, ...new Array<number>(512).fill(0)];
const K1_SIGNATURE = [0x03, 0x00, 0x00, 0x00, 0x01, 0xb4];
const F75_SIGNATURE = [0x03, 0x00, 0x00, 0x00, 0x00, 0xcd];

// The identity answer as the facade reads it: report id, the request's header, the signature.
const identityAnswer = (signature: number[]) => [6, 0x82, 0x01, 0x00, 0x01, 0x00, 0x0a, 0x00, ...signature, ...new Array<number>(506).fill(0)];

// What the simulated keyboard answers; tests change it.
interface Board {
  signature: number[];
  // The read takes this long (10 s: never within the deadline).
  readDelay?: number;
}

function script(board: Board) {
  return (packet: TranscriptEntry): ScriptReply | void => {
    if (packet.kind !== "feature-get") return;
    if (board.readDelay) return { delay: board.readDelay };
    return { feature: identityAnswer(board.signature) };
  };
}

function entry(overrides: Partial<HidDeviceEntry> = {}): HidDeviceEntry {
  return {
    id: "258a0294",
    productName: "GravaStar Mercury K1",
    vendorId: 0x258a,
    productId: 0x0294,
    collections: [hidCollection(0xff00, 0x0001, { featureReports: [hidReport(6, 519)] })],
    ...overrides,
  };
}

async function setup(board: Board = { signature: K1_SIGNATURE }, chosen: HidDeviceEntry = entry()) {
  const fake = new FakeHid([chosen]);
  fake.script = script(board);
  const adapter = new K1Adapter(fake.hid, { clock: fake.clock, createPacer: fake.createPacer });
  const events: AdapterEvent[] = [];
  adapter.subscribe((event) => events.push(event));
  const device = await fake.device(chosen);
  const frames = (mark = 0) => fake.transcript.slice(mark).filter((item) => item.kind === "feature-set");
  return { fake, adapter, events, device, frames, states: () => events.map((event) => event.state) };
}

async function streaming(board?: Board, chosen?: HidDeviceEntry) {
  const context = await setup(board, chosen);
  expect(await context.fake.clock.run(context.adapter.connect(context.device))).toMatchObject({ ok: true });
  expect(await context.fake.clock.run(context.adapter.beginStream())).toMatchObject({ ok: true });
  return { ...context, mark: context.fake.transcript.length };
}

function frameOf(seed: number, length = 378): Uint8Array {
  return Uint8Array.from({ length }, (_, i) => (i * 5 + seed) % 256);
}
const frameReportOf = (frame: Uint8Array) => [0x08, 0x00, 0x00, 0x01, 0x00, 0x7a, 0x01, ...frame, ...new Array<number>(134).fill(0)];

const BAD_FRAME = "Khung RGB K1 cần đủ 126 ô LED.";
const UNPLUGGED = "K1 đã ngắt USB. Hãy cắm cáp và kết nối lại.";
const FRAME_SILENT = "K1 chưa nhận được khung màu. Hãy đóng driver khác và kết nối lại.";

describe("K1 frame report", () => {
  it("puts the 378 frame bytes under the F75's header, zeros from byte 385", () => {
    const frame = frameOf(9);
    const built = Array.from(k1FrameReport(frame));
    expect(built).toHaveLength(519);
    // Byte 5 stays 0x7A, the F75's slot count, although the frame holds 126 slots.
    expect(built.slice(0, 7)).toEqual([0x08, 0x00, 0x00, 0x01, 0x00, 0x7a, 0x01]);
    expect(built.slice(7, 385)).toEqual(Array.from(frame));
    expect(built.slice(385)).toEqual(new Array(134).fill(0));
    for (const length of [0, 366, 377, 379]) expect(() => k1FrameReport(frameOf(0, length))).toThrow(BAD_FRAME);
  });
});

describe("K1 connect", () => {
  it("asks the keyboard who it is and keeps it open when it names the K1", async () => {
    const { fake, adapter, events, device } = await setup();
    expect(await fake.clock.run(adapter.connect(device))).toMatchObject({ ok: true });
    expect(fake.transcript.map((item) => [item.kind, item.reportId, item.time - 1000])).toEqual([
      ["open", -1, 0],
      ["feature-set", 6, 0],
      ["feature-get", 6, 20],
    ]);
    expect(fake.transcript[1]!.bytes).toEqual(IDENTITY_REQUEST);
    expect(events).toEqual([
      { state: "opening", connected: false },
      { state: "connected", connected: true },
    ]);
    expect(device.opened).toBe(true);
  });

  it("closes a keyboard that names itself an F75", async () => {
    const { fake, adapter, events, device } = await setup({ signature: F75_SIGNATURE }, entry({ productId: 0x010c, productName: "USB Keyboard" }));
    const error = "Thiết bị được chọn không phải GravaStar Mercury K1 thường.";
    expect(await fake.clock.run(adapter.connect(device))).toMatchObject({ ok: false, message: error });
    expect(fake.kinds()).toEqual(["open", "feature-set", "feature-get", "close"]);
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false, error });
  });

  it("fails a keyboard that never answers within 1600 ms and closes it", async () => {
    const { fake, adapter, events, device } = await setup({ signature: K1_SIGNATURE, readDelay: 10_000 });
    const error = "Bàn phím chưa phản hồi nhận dạng. Hãy đóng driver khác và thử lại qua USB.";
    expect(await settledAt(fake.clock, adapter.connect(device), 1600)).toMatchObject({ ok: false, message: error });
    expect(fake.kinds()).toEqual(["open", "feature-set", "feature-get", "close"]);
    expect(device.opened).toBe(false);
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false, error });
  });

  it.each([
    ["a K1 Pro", entry({ productName: "GravaStar K1 Pro" })],
    ["a K1 Lite spelt apart", entry({ productName: "K1-lite" })],
    ["an F75 by name on the F75's id", entry({ productId: 0x010c, productName: "AULA F75" })],
  ])("refuses %s before anything is sent", async (_name, chosen) => {
    const { fake, adapter, device } = await setup(undefined, chosen);
    await expect(adapter.connect(device)).rejects.toThrow("Chưa xác định được GravaStar Mercury K1 thường qua cáp USB.");
    expect(fake.transcript).toEqual([]);
  });

  it("aborts the identity question on a disconnect and closes the device", async () => {
    const { fake, adapter, device } = await setup();
    const result = outcome(adapter.connect(device));
    await fake.clock.advance(10);
    await adapter.disconnect();
    expect(await result).toMatchObject({ ok: false, message: "Đã đóng kết nối bàn phím." });
    await fake.clock.advance(100);
    expect(fake.kinds()).toEqual(["open", "feature-set", "close"]);
    expect(device.opened).toBe(false);
  });
});

describe("K1 streaming", () => {
  it("sends nothing to begin, then one report 6 per frame at most every 50 ms, the newest at the time", async () => {
    const { fake, adapter, events, frames, mark } = await streaming();
    expect(events.at(-1)).toEqual({ state: "streaming", connected: true });
    expect(fake.transcript.slice(mark)).toEqual([]);
    const start = fake.clock.now();
    // A frame every 10 ms for 120 ms.
    for (let n = 0; n < 12; n++) {
      adapter.pushFrame(frameOf(n));
      await fake.clock.advance(10);
    }
    expect(frames(mark).map((item) => [item.reportId, item.bytes, item.time - start])).toEqual([
      [6, frameReportOf(frameOf(0)), 0],
      [6, frameReportOf(frameOf(4)), 50],
      [6, frameReportOf(frameOf(9)), 100],
    ]);
    expect(fake.pacerWaits.map((wait) => wait.ms)).toEqual([50, 50, 50]);
  });

  it("throws on a frame of the wrong size and goes on streaming", async () => {
    const { fake, adapter, frames, mark } = await streaming();
    expect(() => adapter.pushFrame(frameOf(0, 366))).toThrow(BAD_FRAME);
    adapter.pushFrame(frameOf(2));
    await fake.clock.settle();
    expect(frames(mark).map((item) => item.bytes)).toEqual([frameReportOf(frameOf(2))]);
    expect(adapter.streaming).toBe(true);
  });

  it("stops without sending anything: releasing while the frame in hand and its gap finish, then connected", async () => {
    const { fake, adapter, frames, mark, states } = await streaming();
    fake.script = () => ({ delay: 5 });
    adapter.pushFrame(frameOf(1));
    await fake.clock.advance(2);
    adapter.pushFrame(frameOf(2));
    const before = states().length;
    const stoppedAt = fake.clock.now();
    const stopped = adapter.stop();
    expect(adapter.stop()).toBe(stopped);
    expect(await fake.clock.run(stopped)).toMatchObject({ ok: true });
    // The write (5 ms, 2 of them gone) and its 50 ms gap.
    expect(fake.clock.now() - stoppedAt).toBe(53);
    expect(states().slice(before)).toEqual(["releasing", "connected"]);
    await fake.clock.advance(500);
    expect(frames(mark).map((item) => item.bytes)).toEqual([frameReportOf(frameOf(1))]);
    expect(fake.kinds().slice(mark)).toEqual(["feature-set"]);
    expect(fake.pacers.every((pacer) => pacer.closed)).toBe(true);
    expect(adapter.connected).toBe(true);
    // Stopping with nothing in hand goes straight back to connected.
    expect(await fake.clock.run(adapter.stop())).toMatchObject({ ok: true });
    expect(states().at(-1)).toBe("connected");
  });

  it("ends the connection on a frame write that takes longer than 1600 ms", async () => {
    const { fake, adapter, device, events, mark } = await streaming();
    fake.script = () => ({ delay: 10_000 });
    adapter.pushFrame(frameOf(1));
    await fake.clock.advance(1599);
    expect(adapter.streaming).toBe(true);
    await fake.clock.advance(1);
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false, error: FRAME_SILENT });
    expect(fake.kinds().slice(mark)).toEqual(["feature-set", "close"]);
    expect(device.opened).toBe(false);
    expect(fake.pacers.every((pacer) => pacer.closed)).toBe(true);
  });

  it("reports an unplugging while streaming once and stops sending", async () => {
    const { fake, adapter, events, frames, mark } = await streaming();
    adapter.pushFrame(frameOf(1));
    await fake.clock.advance(10);
    const before = events.length;
    fake.unplug(null);
    adapter.pushFrame(frameOf(2));
    await fake.clock.advance(200);
    expect(events.slice(before)).toEqual([{ state: "disconnected", connected: false, error: UNPLUGGED }]);
    expect(frames(mark)).toHaveLength(1);
    expect(adapter.connected).toBe(false);
  });

  it("disconnects while a frame is on its way: the device closed, a plain last event, and a new connect possible", async () => {
    const { fake, adapter, device, events, mark } = await streaming();
    fake.script = () => ({ delay: 5 });
    adapter.pushFrame(frameOf(1));
    await fake.clock.advance(2);
    await fake.clock.run(adapter.disconnect());
    expect(device.opened).toBe(false);
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false });
    expect(events.some((event) => event.error)).toBe(false);
    expect(fake.kinds().slice(mark)).toEqual(["feature-set", "close"]);
    fake.script = script({ signature: K1_SIGNATURE });
    expect(await fake.clock.run(adapter.connect(device))).toMatchObject({ ok: true });
    expect(adapter.connected).toBe(true);
  });
});
