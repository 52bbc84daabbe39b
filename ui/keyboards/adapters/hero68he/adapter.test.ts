import { afterEach, describe, expect, it, vi } from "vitest";
import type { HidDeviceEntry } from "../../../device/hidTypes";
import { PACER_INVALID_WAIT, type UsbPacer } from "../../../device/usbPacer";
import { FakeHid, hidCollection, hidReport, type ScriptReply, type TranscriptEntry } from "../../testing/fakeHid";
import { outcome } from "../../testing/virtualClock";
import type { AdapterEvent } from "../types";
import { HERO68_KEY_IDS, Hero68Adapter, hero68FramePackets, hero68Packet } from ".";

// The keyboard's key ids in the order of its key list (its LED slots).
const KEY_IDS = [
  1, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 98, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41,
  99, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 102, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 74,
  103, 67, 68, 69, 70, 71, 72, 73, 76, 75, 77,
];

const NOT_RESTORED = "Nếu đèn chưa trở lại, hãy mở driver AULA để chọn lại hiệu ứng.";
const SILENT = "HERO68 HE chưa phản hồi. Hãy đóng driver AULA và kết nối lại.";

// A packet as the protocol table writes it: header, payload, zeros, and the checksum that makes
// 9 plus all 63 bytes 255 modulo 256.
function packet(command: number, sub: number, payload: number[] = [], count = 1, index = 0): number[] {
  const bytes = [command, sub, 0, count, index, payload.length, ...payload];
  while (bytes.length < 62) bytes.push(0);
  const sum = bytes.reduce((total, byte) => total + byte, 9);
  return [...bytes, 255 - (sum % 256)];
}

const IDENTITY_READ = packet(0x82, 0x01, [0, 0, 0, 0, 0, 0]);
const LIGHTING_READ = packet(0x84, 0x01);
const SOFTWARE_LIGHTING = [packet(0x01, 0x80, [0x10]), packet(0x04, 0x02, [0x13, 0x00]), packet(0x04, 0x04, [0x64, 0x04])];
const COMMIT = packet(0x01, 0x00);
const WIRED = [0x11, 0x00, 0x00, 0x00, 0x00, 0x03];
const LIGHTING = [0x04, 0x00, 0x50, 0x02, 0x00, 0x00, 0x07];
const groupOf = (k: number) => KEY_IDS.slice(11 * k, 11 * k + 11);
const colourRead = (k: number) => packet(0x86, 0x00, groupOf(k).flatMap((id) => [0, id]));
// The keyboard's own colour of a key: distinct per key.
const ownColour = (id: number) => [id, 0xff - id, (id * 3) & 0xff];

interface Knobs {
  identity?: number[];
  lighting?: number[];
  // Entries of the colour replies in reverse order.
  reversed?: boolean;
  // Colour replies one entry short.
  short?: boolean;
  // Replies with a broken checksum.
  corrupt?: boolean;
  silent?: boolean;
}

function keyboard(knobs: Knobs = {}) {
  return (sent: TranscriptEntry): ScriptReply | void => {
    if (sent.kind !== "output" || knobs.silent) return;
    const [command, sub] = sent.bytes;
    let payload: number[] | undefined;
    if (command === 0x82) payload = knobs.identity ?? WIRED;
    if (command === 0x84) payload = knobs.lighting ?? LIGHTING;
    if (command === 0x86) {
      let ids = sent.bytes.slice(6, 6 + (sent.bytes[5] ?? 0)).filter((_, index) => index % 2 === 1);
      if (knobs.reversed) ids = ids.reverse();
      if (knobs.short) ids = ids.slice(1);
      payload = ids.flatMap((id) => [0, id, ...ownColour(id)]);
    }
    if (!payload) return;
    const bytes = packet(command ?? 0, sub ?? 0, payload);
    if (knobs.corrupt) bytes[62] = (bytes[62] ?? 0) ^ 1;
    return { input: [{ bytes }] };
  };
}

const ENTRY: HidDeviceEntry = {
  id: "0000000000103e01",
  productName: "AULA HERO68 HE",
  vendorId: 0x372e,
  productId: 0x103e,
  collections: [hidCollection(0xff60, 0x0061, { inputReports: [hidReport(9, 63)], outputReports: [hidReport(9, 63)] })],
};

// Like the real pacer, a wait must be a whole number of 1..1000 ms.
function strictPacer(fake: FakeHid): () => UsbPacer {
  return () => {
    const pacer = fake.createPacer();
    return {
      wait: (ms = 2) =>
        Number.isInteger(ms) && ms >= 1 && ms <= 1000 ? pacer.wait(ms) : Promise.reject(new Error(PACER_INVALID_WAIT)),
      close: () => pacer.close(),
    };
  };
}

async function setup(knobs: Knobs = {}, entry: HidDeviceEntry = ENTRY) {
  const fake = new FakeHid([entry]);
  fake.script = keyboard(knobs);
  const adapter = new Hero68Adapter(fake.hid, { clock: fake.clock, createPacer: strictPacer(fake) });
  const events: AdapterEvent[] = [];
  adapter.subscribe((event) => events.push(event));
  const device = await fake.device(entry);
  const outputs = (from = 0) =>
    fake.transcript.slice(from).filter((item) => item.kind === "output").map((item) => item.bytes);
  return { fake, adapter, events, device, outputs, states: () => events.map((event) => event.state) };
}

async function streaming(knobs: Knobs = {}) {
  const context = await setup(knobs);
  expect((await context.fake.clock.run(context.adapter.connect(context.device))).ok).toBe(true);
  expect((await context.fake.clock.run(context.adapter.beginStream())).ok).toBe(true);
  return { ...context, mark: context.fake.transcript.length };
}

const frameOf = (colour: (slot: number) => number[]) => Uint8Array.from({ length: 68 }, (_, slot) => slot).reduce(
  (frame, slot) => (frame.set(colour(slot), slot * 3), frame),
  new Uint8Array(204),
);

afterEach(() => {
  vi.restoreAllMocks();
});

describe("HERO68 HE packets", () => {
  it("seals the commit with F4 and follows the key list", () => {
    expect(Array.from(hero68Packet(0x01, 0x00))).toEqual([1, 0, 0, 1, 0, 0, ...new Array(56).fill(0), 0xf4]);
    expect(HERO68_KEY_IDS).toEqual(KEY_IDS);
  });

  it("sends a one-colour frame as 52 ids, 16 ids and the commit", () => {
    const packets = hero68FramePackets(frameOf(() => [0x12, 0x34, 0x56])).map((bytes) => Array.from(bytes));
    expect(packets).toEqual([
      packet(0x08, 0x01, [0x12, 0x34, 0x56, 52, ...KEY_IDS.slice(0, 52)], 2, 0),
      packet(0x08, 0x01, [0x12, 0x34, 0x56, 16, ...KEY_IDS.slice(52)], 2, 1),
      COMMIT,
    ]);
  });

  it("groups keys by colour in order of first appearance, ids in key-list order", () => {
    const frame = frameOf((slot) => (slot % 2 === 0 ? [1, 2, 3] : [9, 9, 9]));
    const packets = hero68FramePackets(frame).map((bytes) => Array.from(bytes));
    expect(packets).toEqual([
      packet(0x08, 0x01, [1, 2, 3, 34, ...KEY_IDS.filter((_, slot) => slot % 2 === 0)], 2, 0),
      packet(0x08, 0x01, [9, 9, 9, 34, ...KEY_IDS.filter((_, slot) => slot % 2 === 1)], 2, 1),
      COMMIT,
    ]);
  });

  it("coarsens a frame of 68 colours to the first step that fits 24 packets", () => {
    // Red runs 0..255 in steps of ~3.8: at q = 16 that is 17 red levels, at most 24 packets.
    const frame = frameOf((slot) => [Math.round((slot * 255) / 67), 7, 8]);
    const packets = hero68FramePackets(frame).map((bytes) => Array.from(bytes));
    const colours = packets.slice(0, -1).map((bytes) => bytes.slice(6, 9));
    expect(packets.length - 1).toBe(17);
    // Green 7 rounds down to 0 and blue 8 up to 16; 255 stays 255.
    for (const [red, green, blue] of colours) {
      expect([(red ?? 1) % 16 === 0 || red === 255, green, blue]).toEqual([true, 0, 16]);
    }
    expect(colours.at(-1)).toEqual([255, 0, 16]);
    const ids = packets.slice(0, -1).flatMap((bytes) => bytes.slice(10, 10 + (bytes[9] ?? 0)));
    expect([...ids].sort((a, b) => a - b)).toEqual([...KEY_IDS].sort((a, b) => a - b));
  });

  it("falls back to eight colours at step 255", () => {
    // The 27 colours of channels 0, 128 and 255 stay 27 packets up to step 128; at 255, 128
    // rounds up.
    const levels = [0, 128, 255];
    const frame = frameOf((slot) => [levels[slot % 3] ?? 0, levels[Math.floor(slot / 3) % 3] ?? 0, levels[Math.floor(slot / 9) % 3] ?? 0]);
    const packets = hero68FramePackets(frame).map((bytes) => Array.from(bytes));
    expect(packets.length - 1).toBe(8);
    expect(packets.slice(0, -1).map((bytes) => bytes.slice(6, 9))).toEqual([
      [0, 0, 0], [255, 0, 0], [0, 255, 0], [255, 255, 0], [0, 0, 255], [255, 0, 255], [0, 255, 255], [255, 255, 255],
    ]);
  });

  it.each([
    ["a command above 255", () => hero68Packet(256, 0)],
    ["a payload byte that is not an integer", () => hero68Packet(1, 0, [1.5])],
    ["57 payload bytes", () => hero68Packet(1, 0, new Array(57).fill(0))],
    ["count 0", () => hero68Packet(1, 0, [], 0, 0)],
    ["an index not below the count", () => hero68Packet(1, 0, [], 2, 2)],
  ])("refuses to build %s", (_name, build) => {
    expect(build).toThrow("Gói HERO68 HE không hợp lệ.");
  });

  it("refuses a frame of other than 204 bytes", () => {
    expect(() => hero68FramePackets(new Uint8Array(203))).toThrow("Khung RGB HERO68 HE cần đủ 68 ô LED.");
  });
});

describe("HERO68 HE connect", () => {
  it("opens the device, checks the identity, reads the lighting", async () => {
    const { fake, adapter, device, outputs, states } = await setup();
    expect((await fake.clock.run(adapter.connect(device))).ok).toBe(true);
    expect(fake.kinds()).toEqual(["open", "output", "output"]);
    expect(outputs()).toEqual([IDENTITY_READ, LIGHTING_READ]);
    expect(states()).toEqual(["opening", "connected"]);
    expect(adapter.connected).toBe(true);
  });

  it.each<[string, Knobs, string]>([
    ["another edition", { identity: [0x11, 0, 0, 0, 0, 0x04] }, "Mẫu USB này chưa được hỗ trợ. Hiện chỉ nhận HERO68 HE bản có dây; chưa hỗ trợ Air, Mini, Pro hoặc Ultra."],
    ["an effect above 19", { lighting: [0x14, 0, 0, 0, 0, 0, 0] }, "Thông tin đèn HERO68 HE không hợp lệ."],
    ["six lighting bytes", { lighting: [0x04, 0, 0, 0, 0, 0] }, "Thông tin đèn HERO68 HE không hợp lệ."],
    ["a broken checksum", { corrupt: true }, "Phản hồi HERO68 HE không hợp lệ."],
  ])("fails on %s, closes the device and stays faulted", async (_name, knobs, text) => {
    const { fake, adapter, device, events } = await setup(knobs);
    expect(await fake.clock.run(adapter.connect(device))).toMatchObject({ ok: false, message: text });
    expect(fake.sessionOpen).toBe(false);
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false, error: `${text} ${NOT_RESTORED}` });
    await expect(adapter.connect(device)).rejects.toThrow("Hãy tạo lại kết nối HERO68 HE.");
  });

  it("gives a silent keyboard 1600 ms, then closes the device", async () => {
    const { fake, adapter, device, events } = await setup({ silent: true });
    const result = outcome(adapter.connect(device));
    await fake.clock.advance(1599);
    expect(fake.sessionOpen).toBe(true);
    await fake.clock.advance(1);
    expect(await result).toMatchObject({ ok: false, message: SILENT });
    expect(fake.sessionOpen).toBe(false);
    expect(fake.clock.pendingTimers).toBe(0);
    expect(events.at(-1)?.error).toBe(`${SILENT} ${NOT_RESTORED}`);
  });

  it("closes again an open that completes after the time limit", async () => {
    const { fake, adapter, device } = await setup();
    fake.openDelay = 2000;
    const result = outcome(adapter.connect(device));
    await fake.clock.advance(1600);
    expect(await result).toMatchObject({ ok: false, message: SILENT });
    await fake.clock.advance(400);
    expect(fake.kinds()).toEqual(["open", "close"]);
    expect(fake.sessionOpen).toBe(false);
  });

  it("refuses an interface without the input report", async () => {
    const entry = { ...ENTRY, collections: [hidCollection(0xff60, 0x61, { outputReports: [hidReport(9, 63)] })] };
    const { adapter, device, fake } = await setup({}, entry);
    await expect(adapter.connect(device)).rejects.toThrow("Chưa xác định được giao diện HERO68 HE có dây (372E:103E).");
    expect(fake.kinds()).toEqual([]);
  });
});

describe("HERO68 HE streaming", () => {
  it("saves lighting and colours, then enters software lighting", async () => {
    const { fake, adapter, device, outputs, states } = await setup();
    await fake.clock.run(adapter.connect(device));
    const mark = fake.transcript.length;
    expect((await fake.clock.run(adapter.beginStream())).ok).toBe(true);
    expect(outputs(mark)).toEqual([LIGHTING_READ, ...[0, 1, 2, 3, 4, 5, 6].map(colourRead), ...SOFTWARE_LIGHTING]);
    expect(colourRead(6).slice(5, 10)).toEqual([4, 0, 75, 0, 77]);
    const sent = fake.transcript.slice(mark);
    expect((sent[9]?.time ?? 0) - (sent[8]?.time ?? 0)).toBe(20);
    expect(fake.pacerWaits.map((wait) => wait.ms)).toEqual([20]);
    expect(states()).toEqual(["opening", "connected", "configuring", "streaming"]);
  });

  it.each<[string, Knobs, string]>([
    ["entries in another order", { reversed: true }, "Bảng LED HERO68 HE không khớp yêu cầu."],
    ["an entry missing", { short: true }, "Bảng màu HERO68 HE không đầy đủ."],
  ])("fails a start on colour replies with %s, entering nothing", async (_name, knobs, text) => {
    const { fake, adapter, device, outputs, events } = await setup(knobs);
    await fake.clock.run(adapter.connect(device));
    const mark = fake.transcript.length;
    expect(await fake.clock.run(adapter.beginStream())).toMatchObject({ ok: false, message: text });
    expect(outputs(mark)).toEqual([LIGHTING_READ, colourRead(0)]);
    expect(fake.sessionOpen).toBe(false);
    expect(events.at(-1)?.error).toBe(`${text} ${NOT_RESTORED}`);
  });

  it("sends a frame byte-exact: colour packets, then the commit", async () => {
    const { fake, adapter, outputs, mark } = await streaming();
    const frame = frameOf((slot) => (slot < 60 ? [0xff, 0, 0] : [0, 0, 0xff]));
    adapter.pushFrame(frame);
    await fake.clock.settle();
    expect(outputs(mark)).toEqual([
      packet(0x08, 0x01, [0xff, 0, 0, 52, ...KEY_IDS.slice(0, 52)], 3, 0),
      packet(0x08, 0x01, [0xff, 0, 0, 8, ...KEY_IDS.slice(52, 60)], 3, 1),
      packet(0x08, 0x01, [0, 0, 0xff, 8, ...KEY_IDS.slice(60)], 3, 2),
      COMMIT,
    ]);
  });

  it("starts frames 34 ms apart, the newest pending frame winning", async () => {
    const { fake, adapter, outputs, mark } = await streaming();
    const colour = (value: number) => frameOf(() => [value, 0, 0]);
    const start = fake.clock.now();
    adapter.pushFrame(colour(1));
    await fake.clock.advance(10);
    adapter.pushFrame(colour(2));
    await fake.clock.advance(10);
    adapter.pushFrame(colour(3));
    await fake.clock.advance(50);
    const frames = fake.transcript
      .slice(mark)
      .filter((item) => item.bytes[0] === 0x08 && item.bytes[4] === 0)
      .map((item) => [item.bytes[6], item.time - start]);
    expect(frames).toEqual([
      [1, 0],
      [3, 34],
    ]);
    expect(outputs(mark)).toHaveLength(6);
  });

  it("keeps streaming when the wall clock is set back", async () => {
    const { fake, adapter, events, mark } = await streaming();
    let wall = Date.UTC(2026, 0, 1);
    vi.spyOn(Date, "now").mockImplementation(() => wall);
    adapter.pushFrame(frameOf(() => [1, 0, 0]));
    await fake.clock.advance(5);
    wall -= 3_600_000;
    adapter.pushFrame(frameOf(() => [2, 0, 0]));
    await fake.clock.advance(60);
    const starts = fake.transcript.slice(mark).filter((item) => item.bytes[0] === 0x08).map((item) => item.time);
    expect(starts).toHaveLength(4);
    expect((starts[2] ?? 0) - (starts[0] ?? 0)).toBe(34);
    expect(adapter.streaming).toBe(true);
    expect(events.at(-1)?.state).toBe("streaming");
    expect(fake.pacerWaits.every((wait) => wait.ms >= 1 && wait.ms <= 34)).toBe(true);
  });

  it("ends the adapter on a frame of the wrong size", async () => {
    const { fake, adapter, events, mark } = await streaming();
    adapter.pushFrame(new Uint8Array(396));
    await fake.clock.settle();
    expect(events.at(-1)).toEqual({
      state: "disconnected",
      connected: false,
      error: `Khung RGB HERO68 HE không hợp lệ. ${NOT_RESTORED}`,
    });
    expect(fake.transcript.slice(mark).map((item) => item.kind)).toEqual(["close"]);
  });

  it("fails a write that gets no answer within 1600 ms and sends nothing more", async () => {
    const { fake, adapter, events, mark } = await streaming();
    fake.script = () => ({ delay: 5000 });
    adapter.pushFrame(frameOf(() => [1, 2, 3]));
    await fake.clock.advance(1600);
    expect(events.at(-1)?.error).toBe(`${SILENT} ${NOT_RESTORED}`);
    expect(fake.transcript.slice(mark).map((item) => item.kind)).toEqual(["output", "close"]);
  });
});

describe("HERO68 HE stop and unplug", () => {
  it("writes the saved colours, the lighting and the commit back", async () => {
    const { fake, adapter, outputs, mark, states } = await streaming();
    adapter.pushFrame(frameOf(() => [5, 5, 5]));
    await fake.clock.settle();
    const stopped = mark + 3;
    expect((await fake.clock.run(adapter.stop())).ok).toBe(true);
    const restores = [0, 1, 2, 3, 4, 5, 6].map((k) =>
      packet(0x06, 0x00, groupOf(k).flatMap((id) => [0, id, ...ownColour(id)]), 7, k),
    );
    expect(outputs(stopped)).toEqual([...restores, packet(0x04, 0x01, LIGHTING), COMMIT]);
    expect(restores.map((bytes) => bytes[5])).toEqual([55, 55, 55, 55, 55, 55, 10]);
    expect(states().slice(-3)).toEqual(["streaming", "releasing", "connected"]);
    expect(adapter.streaming).toBe(false);
    // Streaming again saves afresh.
    const again = fake.transcript.length;
    expect((await fake.clock.run(adapter.beginStream())).ok).toBe(true);
    expect(outputs(again)[0]).toEqual(LIGHTING_READ);
  });

  it("sends nothing when stopped while configuring", async () => {
    const { fake, adapter, device, outputs, states } = await setup();
    await fake.clock.run(adapter.connect(device));
    const mark = fake.transcript.length;
    const starting = outcome(adapter.beginStream());
    const stopping = outcome(adapter.stop());
    await fake.clock.advance(100);
    expect(await starting).toMatchObject({ ok: true });
    expect(await stopping).toMatchObject({ ok: true });
    expect(outputs(mark)).toEqual([LIGHTING_READ, ...[0, 1, 2, 3, 4, 5, 6].map(colourRead)]);
    expect(states().slice(-2)).toEqual(["configuring", "connected"]);
    expect(adapter.streaming).toBe(false);
  });

  it("disconnect restores, closes and announces", async () => {
    const { fake, adapter, outputs, mark, events } = await streaming();
    expect((await fake.clock.run(adapter.disconnect())).ok).toBe(true);
    expect(outputs(mark)).toHaveLength(9);
    expect(fake.sessionOpen).toBe(false);
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false });
  });

  it("an unplug while streaming ends the adapter without restoring", async () => {
    const { fake, adapter, events, mark } = await streaming();
    fake.unplug(null);
    await fake.clock.settle();
    adapter.pushFrame(frameOf(() => [1, 1, 1]));
    await fake.clock.run(adapter.stop());
    expect(fake.transcript.slice(mark).filter((item) => item.kind === "output")).toEqual([]);
    expect(events.at(-1)).toEqual({
      state: "disconnected",
      connected: false,
      error: `HERO68 HE đã ngắt USB. ${NOT_RESTORED}`,
    });
    await expect(adapter.connect(await fake.device())).rejects.toThrow("Hãy tạo lại kết nối HERO68 HE.");
  });
});
