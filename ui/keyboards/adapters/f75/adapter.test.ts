import { describe, expect, it } from "vitest";
import type { HidCollection, HidDeviceEntry } from "../../../device/hidTypes";
import { FakeHid, hidCollection, hidReport, type ScriptReply, type TranscriptEntry } from "../../testing/fakeHid";
import { outcome, settledAt } from "../../testing/virtualClock";
import type { AdapterEvent } from "../types";
import { F75Adapter, f75ConfigRequest, f75FrameReport, modeReport, parseF75Config, LEAVE_STEP } from ".";

// 519 zero bytes with the given ones at the start.
const report = (...bytes: number[]) => [...bytes, ...new Array<number>(519 - bytes.length).fill(0)];

const CONFIG_REQUEST = report(0x84, 0x00, 0x00, 0x01, 0x00, 0x80, 0x00);
const ENTER_1 = report(0x20, 0x06, 0x00, 0x01, 0x00);
const ENTER_2 = report(0x20, 0x01, 0x00);
const ENTER_3 = report(0x20, 0x06, 0x01, 0x01, 0x00);
const LEAVE = report(0x20, 0x00, 0x00);

// The configuration answer: header, 128 configuration bytes ending in 5A A5, zeros; as the
// facade reads it, report id first.
function configAnswer({ length = 519, trailer = [0x5a, 0xa5], reportId = true } = {}): number[] {
  const body = new Array<number>(length).fill(0);
  body.splice(0, 7, 0x84, 0x00, 0x00, 0x01, 0x00, 0x80, 0x00);
  for (let i = 7; i < 133; i++) body[i] = i & 0xff;
  body.splice(133, 2, ...trailer);
  return reportId ? [6, ...body.slice(0, length)] : body.slice(0, length);
}
const BAD_TRAILER = configAnswer({ trailer: [0x00, 0x00] });

// What the simulated keyboard answers to the configuration read, one answer per read (the last
// one again once the list is used up); tests change it.
interface Board {
  configs: number[][];
  // The read takes this long (10 s: never within the deadline).
  readDelay?: number;
}

function script(board: Board) {
  return (packet: TranscriptEntry): ScriptReply | void => {
    if (packet.kind !== "feature-get") return;
    if (board.readDelay) return { delay: board.readDelay };
    return { feature: board.configs.length > 1 ? board.configs.shift()! : board.configs[0]! };
  };
}

const vendor = (featureReports: HidCollection["featureReports"]) => [hidCollection(0xff00, 0x0001, { featureReports })];
const DECLARED = vendor([hidReport(6, 519), hidReport(57, 519), hidReport(60, 519)]);

function entry(overrides: Partial<HidDeviceEntry> = {}): HidDeviceEntry {
  return { id: "258a010c", productName: "AULA F75", vendorId: 0x258a, productId: 0x010c, collections: DECLARED, ...overrides };
}

async function setup(board: Board = { configs: [configAnswer()] }, chosen: HidDeviceEntry = entry()) {
  const fake = new FakeHid([chosen]);
  fake.script = script(board);
  const adapter = new F75Adapter(fake.hid, { clock: fake.clock });
  const events: AdapterEvent[] = [];
  adapter.subscribe((event) => events.push(event));
  const device = await fake.device(chosen);
  const sent = (mark = 0) =>
    fake.transcript.slice(mark).filter((item) => item.kind === "feature-set").map((item) => [item.reportId, item.bytes] as const);
  return { fake, adapter, events, device, board, sent, states: () => events.map((event) => event.state) };
}

async function connected(board?: Board, chosen?: HidDeviceEntry) {
  const context = await setup(board, chosen);
  expect(await context.fake.clock.run(context.adapter.connect(context.device))).toMatchObject({ ok: true });
  return context;
}

async function streaming(board?: Board, chosen?: HidDeviceEntry) {
  const context = await connected(board, chosen);
  expect(await context.fake.clock.run(context.adapter.beginStream())).toMatchObject({ ok: true });
  return { ...context, mark: context.fake.transcript.length };
}

function frameOf(seed: number, length = 366): Uint8Array {
  return Uint8Array.from({ length }, (_, i) => (i * 7 + seed) % 256);
}
const frameReportOf = (frame: Uint8Array) => [0x08, 0x00, 0x00, 0x01, 0x00, 0x7a, 0x01, ...frame, ...new Array<number>(146).fill(0)];

const SILENT = "F75 chưa phản hồi. Hãy đóng driver khác, chọn chế độ có dây và kết nối lại.";
const UNPLUGGED = "F75 đã ngắt USB. Hãy cắm cáp và kết nối lại.";
const BAD_FRAME = "Khung RGB của F75 không hợp lệ.";
const badConfig = (length: number, header: string, trailer: string) =>
  `Phản hồi F75 chưa đúng định dạng được hỗ trợ. Chưa bật phát đèn. [${length} byte; header ${header}; cuối cấu hình ${trailer}]`;

describe("F75 reports", () => {
  it("builds the configuration read, the mode reports and the frame byte for byte", () => {
    expect(Array.from(f75ConfigRequest())).toEqual(CONFIG_REQUEST);
    expect(Array.from(modeReport(LEAVE_STEP))).toEqual(LEAVE);
    const frame = frameOf(3);
    const built = Array.from(f75FrameReport(frame));
    expect(built).toHaveLength(519);
    expect(built.slice(0, 7)).toEqual([0x08, 0x00, 0x00, 0x01, 0x00, 0x7a, 0x01]);
    expect(built.slice(7, 373)).toEqual(Array.from(frame));
    expect(built.slice(373)).toEqual(new Array(146).fill(0));
    for (const length of [0, 365, 367, 378]) expect(() => f75FrameReport(frameOf(0, length))).toThrow(BAD_FRAME);
  });

  it.each([
    ["519 bytes after the report id", configAnswer()],
    ["519 bytes without a report id", configAnswer({ reportId: false })],
    ["the header and configuration alone, after the report id", configAnswer({ length: 135 })],
    ["the header and configuration alone", configAnswer({ length: 135, reportId: false })],
  ])("accepts a configuration answer of %s", (_name, answer) => {
    const config = parseF75Config(answer);
    expect(config).toHaveLength(128);
    expect(Array.from(config.slice(0, 3))).toEqual([7, 8, 9]);
    expect(Array.from(config.slice(126))).toEqual([0x5a, 0xa5]);
  });

  it.each([
    ["a wrong trailer", BAD_TRAILER, badConfig(520, "06 84 00 00 01 00 80 00", "00 00")],
    // The report id is taken off once: a second 6 is part of the body, which is then too long.
    ["a doubled report id", [6, ...configAnswer({ length: 135 })], badConfig(137, "06 06 84 00 00 01 00 80", "84 5A")],
    ["a wrong header", [6, 0x84, 0x00, 0x00, 0x01, 0x00, 0x81, ...configAnswer().slice(7)], badConfig(520, "06 84 00 00 01 00 81 00", "5A A5")],
    ["a short answer", [6, 0x84, 0x00, 0x00], badConfig(4, "06 84 00 00", "—")],
    ["an empty answer", [], badConfig(0, "—", "—")],
    ["136 bytes", configAnswer({ length: 136, reportId: false }), badConfig(136, "84 00 00 01 00 80 00 07", "5A A5")],
  ])("refuses a configuration answer with %s and says what came", (_name, answer, error) => {
    expect(() => parseF75Config(answer)).toThrow(error);
  });
});

describe("F75 connect", () => {
  it("reads the configuration once, 20 ms before reading the answer, and keeps the device open", async () => {
    const { fake, adapter, events, device } = await connected();
    expect(fake.transcript.map((item) => [item.kind, item.reportId, item.time - 1000])).toEqual([
      ["open", -1, 0],
      ["feature-set", 6, 0],
      ["feature-get", 6, 20],
    ]);
    expect(fake.transcript[1]!.bytes).toEqual(CONFIG_REQUEST);
    expect(events).toEqual([
      { state: "opening", connected: false },
      { state: "connected", connected: true },
    ]);
    expect(device.opened).toBe(true);
    expect(adapter.connected).toBe(true);
    // Connected already: nothing happens.
    await adapter.connect(device);
    expect(fake.transcript).toHaveLength(3);
  });

  it("takes a good answer on the third try", async () => {
    const { fake } = await connected({ configs: [BAD_TRAILER, configAnswer({ length: 3 }), configAnswer()] });
    expect(fake.kinds()).toEqual(["open", ...new Array(3).fill(["feature-set", "feature-get"]).flat()]);
  });

  it("gives up after three refused answers, closes the device and says what came", async () => {
    const { fake, adapter, events, device } = await setup({ configs: [BAD_TRAILER] });
    const error = badConfig(520, "06 84 00 00 01 00 80 00", "00 00");
    expect(await fake.clock.run(adapter.connect(device))).toMatchObject({ ok: false, message: error });
    expect(fake.kinds()).toEqual(["open", ...new Array(3).fill(["feature-set", "feature-get"]).flat(), "close"]);
    expect(device.opened).toBe(false);
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false, error });
  });

  it("fails a keyboard that never answers within 1600 ms for all tries together, and closes it", async () => {
    const { fake, adapter, events, device } = await setup({ configs: [configAnswer()], readDelay: 10_000 });
    expect(await settledAt(fake.clock, adapter.connect(device), 1600)).toMatchObject({ ok: false, message: SILENT });
    expect(fake.kinds()).toEqual(["open", "feature-set", "feature-get", "close"]);
    expect(device.opened).toBe(false);
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false, error: SILENT });
    // The read that never came back sends nothing more.
    await fake.clock.advance(20_000);
    expect(fake.kinds()).toHaveLength(4);
  });

  it.each([
    ["an F75 Pro", entry({ productName: "AULA F75 Pro" })],
    ["a generic name the F75 does not use", entry({ productName: "USB-HID Keyboard" })],
    ["report 6 of another size", entry({ collections: vendor([hidReport(6, 64)]) })],
  ])("refuses %s before opening it", async (_name, chosen) => {
    const { fake, adapter, device } = await setup(undefined, chosen);
    await expect(adapter.connect(device)).rejects.toThrow("Chưa xác định được AULA F75 thường qua cáp USB.");
    expect(fake.transcript).toEqual([]);
  });

  it("closes a device whose open completes after the connect was given up", async () => {
    const { fake, adapter, events, device } = await setup();
    fake.openDelay = 100;
    const result = outcome(adapter.connect(device));
    await fake.clock.advance(10);
    await adapter.disconnect();
    await fake.clock.advance(100);
    expect(await result).toMatchObject({ ok: false, message: "Kết nối đã đóng." });
    expect(fake.kinds()).toEqual(["open", "close"]);
    expect(fake.sessionOpen).toBe(false);
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false, error: "Kết nối đã đóng." });
  });

  it("refuses a second connect while one is in progress", async () => {
    const { fake, adapter, device } = await setup();
    const first = fake.clock.run(adapter.connect(device));
    await expect(adapter.connect(device)).rejects.toThrow("Kết nối F75 chưa sẵn sàng.");
    expect(await first).toMatchObject({ ok: true });
  });
});

describe("F75 streaming", () => {
  it("enters software lighting with three mode reports 5 ms apart", async () => {
    const { fake, events, mark } = await streaming();
    const begun = fake.transcript.slice(mark - 3);
    expect(begun.map((item) => [item.reportId, item.bytes, item.time - begun[0]!.time])).toEqual([
      [57, ENTER_1, 0],
      [60, ENTER_2, 5],
      [57, ENTER_3, 10],
    ]);
    expect(events.at(-1)).toEqual({ state: "streaming", connected: true });
  });

  it.each([
    ["declares neither mode report", vendor([hidReport(6, 519)])],
    ["declares them at 64 bytes", vendor([hidReport(6, 519), hidReport(57, 64), hidReport(60, 64)])],
    ["declares them without items", vendor([hidReport(6, 519), { reportId: 57, items: [] }, { reportId: 60, items: [] }])],
  ])("streams a keyboard that %s without any mode report, and sends it nothing on stop", async (_name, collections) => {
    const { fake, adapter, sent } = await connected(undefined, entry({ collections }));
    const mark = fake.transcript.length;
    const begunAt = fake.clock.now();
    expect(await fake.clock.run(adapter.beginStream())).toMatchObject({ ok: true });
    // The waits are made all the same.
    expect(fake.clock.now() - begunAt).toBe(10);
    adapter.pushFrame(frameOf(1));
    await fake.clock.settle();
    expect(await fake.clock.run(adapter.stop())).toMatchObject({ ok: true });
    expect(sent(mark)).toEqual([[6, frameReportOf(frameOf(1))]]);
    expect(adapter.connected).toBe(true);
  });

  it("sends each frame as one report 6, the next as soon as the keyboard has taken the last, newest first", async () => {
    const { fake, adapter, sent, mark } = await streaming();
    fake.script = () => ({ delay: 8 });
    const frame = frameOf(1);
    adapter.pushFrame(frame);
    frame.fill(0xff); // the report is built at once
    await fake.clock.advance(2);
    adapter.pushFrame(frameOf(2));
    adapter.pushFrame(frameOf(3));
    await fake.clock.advance(30);
    expect(sent(mark)).toEqual([
      [6, frameReportOf(frameOf(1))],
      [6, frameReportOf(frameOf(3))],
    ]);
    expect(fake.transcript.slice(mark).map((item) => item.time - fake.transcript[mark]!.time)).toEqual([0, 8]);
  });

  it("throws on a frame of the wrong size and goes on streaming", async () => {
    const { fake, adapter, sent, mark } = await streaming();
    expect(() => adapter.pushFrame(frameOf(0, 378))).toThrow(BAD_FRAME);
    adapter.pushFrame(frameOf(4));
    await fake.clock.settle();
    expect(sent(mark)).toEqual([[6, frameReportOf(frameOf(4))]]);
    expect(adapter.streaming).toBe(true);
  });

  it("stops with the leave report 60 20 00 00 after the frame in hand: releasing, then connected", async () => {
    const { fake, adapter, sent, mark, states } = await streaming();
    fake.script = () => ({ delay: 8 });
    adapter.pushFrame(frameOf(1));
    await fake.clock.advance(2);
    adapter.pushFrame(frameOf(2));
    const before = states().length;
    const stopped = adapter.stop();
    expect(adapter.stop()).toBe(stopped);
    expect(await fake.clock.run(stopped)).toMatchObject({ ok: true });
    expect(sent(mark)).toEqual([
      [6, frameReportOf(frameOf(1))],
      [60, LEAVE],
    ]);
    expect(states().slice(before)).toEqual(["releasing", "connected"]);
    expect(adapter.streaming).toBe(false);
    expect(adapter.connected).toBe(true);
    adapter.pushFrame(frameOf(3));
    await fake.clock.advance(100);
    expect(sent(mark)).toHaveLength(2);
  });

  it("lets a stop wait for a start in progress, then sends the leave report after the enter steps", async () => {
    const { fake, adapter, sent, states } = await connected();
    const mark = fake.transcript.length;
    const begun = adapter.beginStream();
    expect(adapter.beginStream()).toBe(begun);
    const stopped = adapter.stop();
    expect(await fake.clock.run(Promise.all([begun, stopped]))).toMatchObject({ ok: true });
    expect(sent(mark)).toEqual([
      [57, ENTER_1],
      [60, ENTER_2],
      [57, ENTER_3],
      [60, LEAVE],
    ]);
    expect(states().slice(-3)).toEqual(["streaming", "releasing", "connected"]);
    expect(adapter.streaming).toBe(false);
  });

  it("refuses to begin before a connect, and during a stop", async () => {
    const { adapter: fresh } = await setup();
    await expect(fresh.beginStream()).rejects.toThrow("Hãy kết nối F75 trước.");
    const { fake, adapter } = await streaming();
    fake.script = () => ({ delay: 8 });
    const stopped = adapter.stop();
    await expect(adapter.beginStream()).rejects.toThrow("Đang dừng đèn. Hãy thử lại sau một lát.");
    await fake.clock.run(stopped);
  });

  it("ends the stream on a frame write the keyboard never answers: the leave report is tried, the device closed", async () => {
    const { fake, adapter, device, events, mark } = await streaming();
    fake.script = (packet) => (packet.reportId === 6 ? { delay: 10_000 } : undefined);
    adapter.pushFrame(frameOf(1));
    await fake.clock.advance(1599);
    expect(adapter.streaming).toBe(true);
    await fake.clock.advance(1);
    await fake.clock.settle();
    expect(fake.transcript.slice(mark).map((item) => [item.kind, item.reportId])).toEqual([
      ["feature-set", 6],
      ["feature-set", 60],
      ["close", -1],
    ]);
    expect(device.opened).toBe(false);
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false, error: SILENT });
    expect(adapter.streaming).toBe(false);
  });

  it("reports an unplugging while streaming once, with its own words, and stops sending", async () => {
    const { fake, adapter, events, sent, mark } = await streaming();
    fake.script = () => ({ delay: 8 });
    adapter.pushFrame(frameOf(1));
    await fake.clock.advance(2);
    const before = events.length;
    fake.unplug(null);
    await fake.clock.advance(100);
    expect(events.slice(before)).toEqual([{ state: "disconnected", connected: false, error: UNPLUGGED }]);
    expect(sent(mark)).toHaveLength(1);
    expect(adapter.connected).toBe(false);
  });

  it("disconnects while streaming with the leave report, closing the device; dispose is the last word", async () => {
    const { fake, adapter, device, events, sent, mark } = await streaming();
    await fake.clock.run(adapter.disconnect());
    expect(sent(mark)).toEqual([[60, LEAVE]]);
    expect(fake.kinds().at(-1)).toBe("close");
    expect(device.opened).toBe(false);
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false });
    await adapter.dispose();
    const count = events.length;
    fake.unplug(null);
    await expect(adapter.connect(device)).rejects.toThrow("Kết nối F75 chưa sẵn sàng.");
    expect(events).toHaveLength(count);
  });
});
