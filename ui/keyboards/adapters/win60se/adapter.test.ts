import { describe, expect, it } from "vitest";
import type { HidDeviceEntry } from "../../../device/hidTypes";
import { FakeHid, hidCollection, hidReport, type ScriptReply, type TranscriptEntry } from "../../testing/fakeHid";
import { keyFrame } from "../../testing/keyFrames";
import { outcome, settledAt } from "../../testing/virtualClock";
import type { AdapterEvent } from "../types";
import { Win60SeAdapter, parseWin60SeLedMap, win60SeFramePackets, win60SeRequest } from ".";

// 64 zero bytes with the given ones set, as the packet tables write them.
function body(bytes: Record<number, number>): number[] {
  const packet = new Array<number>(64).fill(0);
  for (const [index, value] of Object.entries(bytes)) packet[Number(index)] = value;
  return packet;
}

// The random byte 0x31 gives session byte 0x31 % 254 + 1 = 0x32.
const RANDOM = 0x31;
const S = 0x32;

const request = (command: number, sub: number, payload: number[] = []) => {
  const packet = body({ 0: S, 1: command, 2: sub });
  packet.splice(3, payload.length, ...payload);
  return packet;
};
const IDENTITY_READ = request(0x01, 0x01);
const ZONE_READ = request(0x05, 0x01);
const ROW_READ = (row: number) => request(0x05, 0x02, [0x00, row]);
const LIGHTING_READ = request(0x06, 0x02, [0x00, 0x00]);

// The keyboard's rows as it describes them: 16 bytes each, one LED per column, five on the
// Space column of the bottom row.
const ROWS = [
  [1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0],
  [1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0],
  [1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0],
  [1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0],
  [1, 1, 1, 0, 0, 0, 0x1f, 0, 0, 0, 1, 1, 1, 1, 0, 0],
];

// What the simulated keyboard answers; tests change it.
interface Board {
  session?: number;
  identity: number[];
  modeByte: number;
  zones: number[];
  rows: number[][];
  lighting: number[];
  // Rows answered with another row number first.
  strayRow?: boolean;
  replyBytes: number;
}

function board(overrides: Partial<Board> = {}): Board {
  return {
    identity: [0x02, 0x04, 0x01, 0x04, 0x40, 0x00, 0x00, 0x00],
    modeByte: 0x01,
    // One zone: kind 0, 5 rows of 16 bytes.
    zones: [1, 0x00, 0x00, 5, 16, 0, 0],
    rows: ROWS,
    // Bytes 3..9: 00 00, on, 00, flag, brightness, level.
    lighting: [0x00, 0x00, 0x01, 0x00, 0x00, 80, 50],
    replyBytes: 64,
    ...overrides,
  };
}

function answer(packet: number[], data: number[], session?: number, length = 64): number[] {
  const reply = body({});
  reply.splice(0, 3, session ?? packet[0]!, packet[1]!, packet[2]!);
  reply.splice(3, data.length, ...data);
  return reply.slice(0, length);
}

function script(keyboard: Board) {
  return (packet: TranscriptEntry): ScriptReply | void => {
    if (packet.kind !== "output") return;
    const [, command, sub] = packet.bytes;
    const reply = (data: number[]) => ({
      input: [{ bytes: answer(packet.bytes, data, keyboard.session, keyboard.replyBytes) }],
    });
    if (command === 0x01 && sub === 0x01) {
      const data = new Array<number>(41).fill(0);
      data.splice(0, 8, ...keyboard.identity);
      data[40] = keyboard.modeByte;
      return reply(data);
    }
    if (command === 0x05 && sub === 0x01) return reply(keyboard.zones);
    if (command === 0x05 && sub === 0x02) {
      const row = packet.bytes[4]!;
      const stray = keyboard.strayRow ? [{ bytes: answer(packet.bytes, [0x00, row + 1, ...(keyboard.rows[row] ?? [])]) }] : [];
      return { input: [...stray, ...reply([0x00, row, ...(keyboard.rows[row] ?? [])]).input] };
    }
    if (command === 0x06 && sub === 0x02) return reply(keyboard.lighting);
  };
}

const seCollection = hidCollection(0xff00, 0x0001, { inputReports: [hidReport(0, 64)], outputReports: [hidReport(0, 64)] });

function entry(overrides: Partial<HidDeviceEntry> = {}): HidDeviceEntry {
  return { id: "0000000000291a01", productName: "WIN60 SE", vendorId: 0x38a6, productId: 0x291a, collections: [seCollection], ...overrides };
}

async function setup(keyboard: Board = board(), chosen: HidDeviceEntry = entry(), random = () => RANDOM) {
  const fake = new FakeHid([chosen]);
  fake.script = script(keyboard);
  const adapter = new Win60SeAdapter(fake.hid, {
    clock: fake.clock,
    createPacer: fake.createPacer,
    randomBytes: (bytes) => bytes.fill(random()),
  });
  const events: AdapterEvent[] = [];
  adapter.subscribe((event) => events.push(event));
  const device = await fake.device(chosen);
  const outputs = (mark = 0) =>
    fake.transcript.slice(mark).filter((item) => item.kind === "output").map((item) => item.bytes);
  return { fake, adapter, events, device, keyboard, outputs, states: () => events.map((event) => event.state) };
}

async function connected(keyboard?: Board) {
  const context = await setup(keyboard);
  const result = await context.fake.clock.run(context.adapter.connect(context.device));
  expect(result).toMatchObject({ ok: true });
  return context;
}

async function streaming(keyboard?: Board) {
  const context = await connected(keyboard);
  expect(await context.fake.clock.run(context.adapter.beginStream())).toMatchObject({ ok: true });
  return { ...context, mark: context.fake.transcript.length };
}

// A 61-key frame.
const frameOf = (seed: number, length = 183) => keyFrame(seed, length);

// Frame packet p as the packet table gives it: LEDs 19(p-1) .. 19p-1 from byte 7, each LED
// coloured by its key (LEDs 56..60 the Space key 56, then keys 57..60 on LEDs 61..64).
function framePacket(frame: Uint8Array, p: number): number[] {
  const packet = body({ 0: S, 1: 0x06, 2: 0x06, 3: 0x00, 4: 0x01, 5: 4, 6: p });
  const keyOf = (led: number) => (led < 56 ? led : led <= 60 ? 56 : led - 4);
  for (let led = 19 * (p - 1); led < Math.min(19 * p, 65); led++) {
    for (let c = 0; c < 3; c++) packet[7 + 3 * (led - 19 * (p - 1)) + c] = frame[3 * keyOf(led) + c]!;
  }
  return packet;
}
const frameCycle = (frame: Uint8Array) => [1, 2, 3, 4].map((p) => framePacket(frame, p));

const SILENT = "WIN60 SE chưa phản hồi. Hãy đóng AULA HUB và driver RGB khác rồi kết nối lại.";
const UNPLUGGED = "WIN60 SE đã ngắt USB. Hãy cắm cáp và kết nối lại.";
const CLOSED = "Kết nối WIN60 SE đã đóng.";

describe("WIN60 SE packets", () => {
  it("builds the four reads and refuses every other request", () => {
    expect(Array.from(win60SeRequest(S, 0x01, 0x01))).toEqual(IDENTITY_READ);
    expect(Array.from(win60SeRequest(S, 0x05, 0x01))).toEqual(ZONE_READ);
    expect(Array.from(win60SeRequest(S, 0x05, 0x02, [0x00, 7]))).toEqual(ROW_READ(7));
    expect(Array.from(win60SeRequest(S, 0x06, 0x02, [0x00, 0x00]))).toEqual(LIGHTING_READ);
    for (const [session, command, sub, payload] of [
      [0, 0x01, 0x01, []],
      [255, 0x01, 0x01, []],
      [S, 0x06, 0x06, []],
      [S, 0x05, 0x02, [0x00, 8]],
      [S, 0x05, 0x02, [0x01, 0]],
      [S, 0x06, 0x02, [0x00, 0x01]],
      [S, 0x01, 0x01, [0.5]],
    ] as [number, number, number, number[]][]) {
      expect(() => win60SeRequest(session, command, sub, payload)).toThrow("Lệnh đọc WIN60 SE không hợp lệ.");
    }
  });

  it("cuts a frame into four packets, the five Space LEDs in the Space key's colour", () => {
    const frame = frameOf(3);
    const map = parseWin60SeLedMap(ROWS);
    const packets = win60SeFramePackets(S, frame, map).map((packet) => Array.from(packet));
    expect(packets).toEqual(frameCycle(frame));
    expect(map.slice(56, 61)).toEqual([56, 56, 56, 56, 56]);
    expect(map[64]).toBe(60);
    // Packet 4: LEDs 57..64 in bytes 7..30, then zeros.
    const last = packets[3]!;
    expect(last.slice(0, 7)).toEqual([S, 0x06, 0x06, 0x00, 0x01, 0x04, 0x04]);
    expect(last.slice(7, 31)).toEqual([56, 56, 56, 56, 57, 58, 59, 60].flatMap((key) => Array.from(frame.slice(3 * key, 3 * key + 3))));
    expect(last.slice(31)).toEqual(new Array(33).fill(0));
  });

  it.each([
    ["session byte 0", 0, frameOf(0), parseWin60SeLedMap(ROWS)],
    ["a frame of 182 bytes", S, frameOf(0, 182), parseWin60SeLedMap(ROWS)],
    ["a map of 64 LEDs", S, frameOf(0), parseWin60SeLedMap(ROWS).slice(1)],
    ["a map naming key 61", S, frameOf(0), [...parseWin60SeLedMap(ROWS).slice(1), 61]],
  ])("refuses to build frame packets from %s", (_name, session, frame, map) => {
    expect(() => win60SeFramePackets(session, frame, map)).toThrow("Khung RGB WIN60 SE không hợp lệ.");
  });

  const zero = new Array<number>(16).fill(0);
  const LAYOUT = "Sơ đồ LED WIN60 SE chưa khớp layout 61 phím và 5 LED Space.";
  it.each([
    ["five lit rows and three empty ones", [zero, ...ROWS.slice(0, 2), zero, ...ROWS.slice(2), zero], null],
    ["four rows", ROWS.slice(0, 4), "Sơ đồ LED WIN60 SE không hợp lệ."],
    ["nine rows", [...ROWS, zero, zero, zero, zero], "Sơ đồ LED WIN60 SE không hợp lệ."],
    ["a row of 33 bytes", [...ROWS.slice(0, 4), [...ROWS[4]!, ...new Array<number>(17).fill(0)]], "Sơ đồ LED WIN60 SE không hợp lệ."],
    ["a byte above 255", [...ROWS.slice(0, 4), [256, ...ROWS[4]!.slice(1)]], "Sơ đồ LED WIN60 SE không hợp lệ."],
    ["four lit rows among five", [...ROWS.slice(0, 4), zero], LAYOUT],
    ["a key missing in row 3", [...ROWS.slice(0, 2), [0, ...ROWS[2]!.slice(1)], ...ROWS.slice(3)], LAYOUT],
    ["two LEDs in one byte of row 1", [[3, 0, ...ROWS[0]!.slice(2)], ...ROWS.slice(1)], "Sơ đồ LED WIN60 SE chưa khớp đèn đơn trên từng phím."],
  ])("LED map check: %s", (_name, rows, error) => {
    if (error) expect(() => parseWin60SeLedMap(rows)).toThrow(error);
    else expect(parseWin60SeLedMap(rows)).toHaveLength(65);
  });
});

const CONNECT_READS = [IDENTITY_READ, ZONE_READ, ROW_READ(0), ROW_READ(1), ROW_READ(2), ROW_READ(3), ROW_READ(4), LIGHTING_READ];

describe("WIN60 SE connect", () => {
  it("opens the device and reads identity, zones, every row and the lighting, one after another", async () => {
    const { adapter, device, fake, events } = await connected();
    expect(fake.kinds()).toEqual(["open", ...new Array(8).fill("output")]);
    expect(fake.packets().map((item) => [item.reportId, item.bytes])).toEqual(CONNECT_READS.map((bytes) => [0, bytes]));
    expect(events).toEqual([
      { state: "opening", connected: false },
      { state: "connected", connected: true },
    ]);
    expect(adapter.connected).toBe(true);
    expect(adapter.sessionByte).toBe(S);
    expect(fake.pacerWaits).toEqual([]);
    // Connected already: nothing happens.
    await adapter.connect(device);
    expect(events).toHaveLength(2);
  });

  it("reads as many rows as the zone has and accepts empty ones among them", async () => {
    const zero = new Array<number>(16).fill(0);
    const { fake } = await connected(board({ zones: [2, 0x01, 0, 2, 20, 0, 0, 0x00, 0, 8, 16, 0, 0], rows: [zero, ...ROWS, zero, zero] }));
    expect(fake.packets().map((item) => item.bytes[4])).toEqual([0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 0]);
  });

  it("refuses a device that is not the WIN60 SE interface, without opening it", async () => {
    const other = entry({ collections: [hidCollection(0xff00, 0x0001, { outputReports: [hidReport(0, 64)] })] });
    const { adapter, device, fake } = await setup(board(), other);
    await expect(adapter.connect(device)).rejects.toThrow("Chưa xác định được WIN60 SE có dây (38A6:291A).");
    expect(fake.kinds()).toEqual([]);
  });

  const bootloader = "Hiện chỉ nhận WIN60 SE đúng board ở chế độ bàn phím; không nhận bootloader hoặc mẫu HE/Pro/Max.";
  const four = [...ROWS.slice(0, 4), new Array<number>(16).fill(0)];
  it.each([
    ["a bootloader identity", { modeByte: 0x00 }, bootloader, 1],
    ["another board's identity", { identity: [0x02, 0x04, 0x01, 0x05, 0x40, 0, 0, 0] }, bootloader, 1],
    ["no zones", { zones: [0] }, "Vùng LED WIN60 SE không hợp lệ.", 2],
    ["nine zones", { zones: [9, 0, 0, 5, 16] }, "Vùng LED WIN60 SE không hợp lệ.", 2],
    ["no zone of kind 0", { zones: [1, 0x02, 0, 5, 16] }, "Kích thước vùng LED WIN60 SE chưa được hỗ trợ.", 2],
    ["nine rows", { zones: [1, 0, 0, 9, 16] }, "Kích thước vùng LED WIN60 SE chưa được hỗ trợ.", 2],
    ["13 bytes per row", { zones: [1, 0, 0, 5, 13] }, "Kích thước vùng LED WIN60 SE chưa được hỗ trợ.", 2],
    ["four lit rows", { rows: four }, "Sơ đồ LED WIN60 SE chưa khớp layout 61 phím và 5 LED Space.", 7],
    ["a lighting reply out of range", { lighting: [0, 0, 1, 0, 0, 101, 50] }, "Thông tin đèn WIN60 SE không hợp lệ.", 8],
    ["a lighting flag of 2", { lighting: [0, 0, 1, 0, 2, 80, 50] }, "Thông tin đèn WIN60 SE không hợp lệ.", 8],
  ])("fails on %s, closes the device and says why", async (_name, overrides: Partial<Board>, error, reads) => {
    const { adapter, device, fake, events } = await setup(board(overrides));
    expect(await fake.clock.run(adapter.connect(device))).toMatchObject({ ok: false, message: error });
    expect(fake.kinds()).toEqual(["open", ...new Array(reads).fill("output"), "close"]);
    expect(device.opened).toBe(false);
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false, error });
    expect(adapter.connected).toBe(false);
  });

  it.each([
    ["a keyboard that never answers", () => undefined],
    ["replies with another session byte, left over from an earlier connection", script(board({ session: S + 1 }))],
  ])("gives up within 1600 ms on %s and closes the device", async (_name, answers) => {
    const { adapter, device, fake, events } = await setup();
    fake.script = answers;
    expect(await settledAt(fake.clock, adapter.connect(device), 1600)).toMatchObject({ ok: false, message: SILENT });
    expect(fake.kinds()).toEqual(["open", "output", "close"]);
    expect(device.opened).toBe(false);
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false, error: SILENT });
  });

  it("ignores an answer for another row and takes the right one after it", async () => {
    const { fake } = await connected(board({ strayRow: true }));
    expect(fake.packets()).toHaveLength(8);
  });

  it("refuses a matching reply shorter than 64 bytes", async () => {
    const shortReports = entry({
      collections: [hidCollection(0xff00, 0x0001, { inputReports: [hidReport(0, 64), hidReport(0, 63)], outputReports: [hidReport(0, 64)] })],
    });
    const { adapter, device, fake } = await setup(board({ replyBytes: 63 }), shortReports);
    expect(await fake.clock.run(adapter.connect(device))).toMatchObject({ ok: false, message: "Phản hồi WIN60 SE cần đủ 64 byte." });
    expect(device.opened).toBe(false);
  });

  it("picks a new session byte at every connect and answers only to it", async () => {
    const random = [0x00, 0xfd, 0xfe, 0xff];
    const { adapter, device, fake, outputs } = await setup(board(), entry(), () => random.shift() ?? 0);
    const picked: number[] = [];
    for (let run = 0; run < 4; run++) {
      const mark = fake.transcript.length;
      expect(await fake.clock.run(adapter.connect(device))).toMatchObject({ ok: true });
      picked.push(adapter.sessionByte);
      expect(new Set(outputs(mark).map((packet) => packet[0]))).toEqual(new Set([adapter.sessionByte]));
      await adapter.disconnect();
    }
    // Random byte modulo 254, plus 1: never 0 or 255.
    expect(picked).toEqual([1, 254, 1, 2]);
  });

  it("refuses a second connect while one is in progress, and after dispose", async () => {
    const { adapter, device, fake } = await setup();
    fake.script = () => undefined;
    const first = outcome(adapter.connect(device));
    await expect(adapter.connect(device)).rejects.toThrow("Kết nối WIN60 SE chưa sẵn sàng.");
    await fake.clock.advance(1600);
    await first;
    await adapter.dispose();
    await expect(adapter.connect(device)).rejects.toThrow("Kết nối WIN60 SE chưa sẵn sàng.");
  });

  it("reports the unplugging when the keyboard goes away while it is asked", async () => {
    const { adapter, device, fake, events } = await setup();
    fake.script = () => undefined;
    const result = outcome(adapter.connect(device));
    await fake.clock.settle();
    fake.unplug(null);
    expect(await result).toMatchObject({ ok: false, message: CLOSED });
    expect(events.slice(1)).toEqual([
      { state: "disconnected", connected: false, error: UNPLUGGED },
      { state: "disconnected", connected: false, error: CLOSED },
    ]);
    expect(fake.clock.pendingTimers).toBe(0);
  });
});

describe("WIN60 SE streaming", () => {
  it("begins after a lighting read, and sends nothing until the first frame", async () => {
    const { adapter, fake, events, outputs } = await connected();
    const mark = fake.transcript.length;
    expect(await fake.clock.run(adapter.beginStream())).toMatchObject({ ok: true });
    expect(outputs(mark)).toEqual([LIGHTING_READ]);
    expect(events.at(-1)).toEqual({ state: "streaming", connected: true });
    await fake.clock.advance(500);
    expect(outputs(mark)).toHaveLength(1);
    // Streaming already: nothing is sent.
    await adapter.beginStream();
    expect(outputs(mark)).toHaveLength(1);
  });

  it.each([
    ["the lighting off", [0, 0, 0, 0, 0, 80, 50]],
    ["brightness 0", [0, 0, 1, 0, 0, 0, 50]],
  ])("refuses to begin with %s and stays connected", async (_name, lighting) => {
    const { adapter, fake, keyboard, events } = await connected();
    keyboard.lighting = lighting;
    expect(await fake.clock.run(adapter.beginStream())).toMatchObject({
      ok: false,
      message: "Đèn WIN60 SE đang tắt hoặc độ sáng bằng 0. Hãy bật đèn trên bàn phím hoặc AULA HUB rồi thử lại.",
    });
    expect(adapter.connected).toBe(true);
    expect(adapter.streaming).toBe(false);
    expect(events.at(-1)).toEqual({ state: "connected", connected: true });
  });

  it("refuses to begin before a connect", async () => {
    const { adapter } = await setup();
    await expect(adapter.beginStream()).rejects.toThrow("Hãy kết nối WIN60 SE trước.");
  });

  it("sends a frame as four packets back to back and the same frame again every 34 ms", async () => {
    const { adapter, fake, outputs, mark } = await streaming();
    const frame = frameOf(11);
    const sentAt = fake.clock.now();
    adapter.pushFrame(frame);
    frame.fill(0xff); // the adapter keeps its own copy
    await fake.clock.advance(34 * 3 - 1);
    const packets = fake.transcript.slice(mark);
    expect(packets.map((item) => [item.kind, item.reportId, item.bytes])).toEqual(
      [0, 1, 2].flatMap(() => frameCycle(frameOf(11))).map((bytes) => ["output", 0, bytes]),
    );
    expect(packets.map((item) => item.time - sentAt)).toEqual([0, 0, 0, 0, 34, 34, 34, 34, 68, 68, 68, 68]);
    // Each cycle is one call paced by the core: the page's thread is not needed inside it.
    expect(fake.coreWaits.filter((wait) => wait.ms > 0).map((wait) => [wait.time - sentAt, wait.ms])).toEqual([[0, 34], [34, 34], [68, 34]]);
    expect(fake.pacerWaits).toEqual([]);
    expect(outputs(mark)).toHaveLength(12);
  });

  it("sends only the newest of the frames pushed during a cycle", async () => {
    const { adapter, fake, outputs, mark } = await streaming();
    adapter.pushFrame(frameOf(1));
    await fake.clock.advance(5);
    adapter.pushFrame(frameOf(2));
    adapter.pushFrame(frameOf(3));
    await fake.clock.advance(34 * 2 - 5 - 1);
    expect(outputs(mark)).toEqual([...frameCycle(frameOf(1)), ...frameCycle(frameOf(3))]);
  });

  it("throws on a frame of the wrong size and goes on streaming", async () => {
    const { adapter, fake, outputs, mark } = await streaming();
    expect(() => adapter.pushFrame(frameOf(0, 182))).toThrow("Khung WIN60 SE cần đủ màu cho 61 phím.");
    expect(() => adapter.pushFrame(frameOf(0, 396))).toThrow("Khung WIN60 SE cần đủ màu cho 61 phím.");
    adapter.pushFrame(frameOf(5));
    await fake.clock.advance(10);
    expect(outputs(mark)).toEqual(frameCycle(frameOf(5)));
    expect(adapter.streaming).toBe(true);
  });

  it("stops without sending anything: releasing, then connected, within one cycle", async () => {
    const { adapter, fake, outputs, mark, states } = await streaming();
    adapter.pushFrame(frameOf(1));
    await fake.clock.advance(10);
    const before = states().length;
    const stopped = outcome(adapter.stop());
    expect(adapter.stop()).toBe(adapter.stop());
    adapter.pushFrame(frameOf(2));
    const stoppedAt = fake.clock.now();
    expect(await fake.clock.run(stopped)).toMatchObject({ ok: true });
    expect(fake.clock.now() - stoppedAt).toBeLessThanOrEqual(34);
    expect(states().slice(before)).toEqual(["releasing", "connected"]);
    await fake.clock.advance(500);
    expect(outputs(mark)).toEqual(frameCycle(frameOf(1)));
    expect(fake.pacers.every((pacer) => pacer.closed)).toBe(true);
    expect(adapter.connected).toBe(true);
    // A new stream starts from a fresh lighting read and its own first frame.
    expect(await fake.clock.run(adapter.beginStream())).toMatchObject({ ok: true });
    adapter.pushFrame(frameOf(4));
    await fake.clock.advance(1);
    expect(outputs(mark).slice(4)).toEqual([LIGHTING_READ, ...frameCycle(frameOf(4))]);
  });

  it("gives up on a start that a stop overtook, keeping the connection", async () => {
    const { adapter, fake, events } = await connected();
    fake.script = (packet) => ({ input: (script(board())(packet)?.input ?? []).map((input) => ({ ...input, after: 20 })) });
    const begun = outcome(adapter.beginStream());
    await fake.clock.advance(5);
    const stopped = adapter.stop();
    await fake.clock.advance(20);
    await stopped;
    expect(await begun).toMatchObject({ ok: false, message: "Đã dừng phát WIN60 SE." });
    expect(adapter.connected).toBe(true);
    expect(events.at(-1)).toEqual({ state: "connected", connected: true });
  });

  it("fails within 1600 ms when a frame packet's write does not complete, and closes the device", async () => {
    const { adapter, fake, device, events, mark } = await streaming();
    fake.script = () => ({ delay: 10_000 });
    adapter.pushFrame(frameOf(1));
    await fake.clock.advance(1599);
    expect(adapter.streaming).toBe(true);
    await fake.clock.advance(1);
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false, error: SILENT });
    expect(device.opened).toBe(false);
    expect(fake.transcript.slice(mark).map((item) => item.kind)).toEqual(["output", "close"]);
    expect(fake.pacers.every((pacer) => pacer.closed)).toBe(true);
  });

  it("reports an unplugging while streaming, once, and stops sending", async () => {
    const { adapter, fake, events, outputs, mark } = await streaming();
    adapter.pushFrame(frameOf(1));
    await fake.clock.advance(10);
    const before = events.length;
    fake.unplug(null);
    await fake.clock.advance(200);
    expect(events.slice(before)).toEqual([{ state: "disconnected", connected: false, error: UNPLUGGED }]);
    expect(outputs(mark)).toEqual(frameCycle(frameOf(1)));
    expect(adapter.connected).toBe(false);
  });

  it("lets a connect begun right after an unplugging stand, whatever the old stream does", async () => {
    const { adapter, fake, device, events } = await streaming();
    adapter.pushFrame(frameOf(1));
    await fake.clock.advance(10);
    let again: Promise<unknown> | undefined;
    adapter.subscribe((event) => {
      if (event.error === UNPLUGGED) again = outcome(adapter.connect(device));
    });
    fake.unplug(null);
    await fake.clock.advance(100);
    expect(await again).toMatchObject({ ok: true });
    expect(events.at(-1)).toEqual({ state: "connected", connected: true });
    expect(adapter.connected).toBe(true);
  });

  it("reports a failed write with the code the facade announces before it", async () => {
    const { adapter, fake, events } = await streaming();
    fake.script = () => ({ fail: "HID_IO", ends: "before-answer" });
    const before = events.length;
    adapter.pushFrame(frameOf(1));
    await fake.clock.advance(100);
    expect(events.slice(before)).toEqual([{ state: "disconnected", connected: false, error: "HID_IO" }]);
  });

  it("disconnects while streaming: the device is closed and a last event announced", async () => {
    const { adapter, fake, device, events, outputs, mark } = await streaming();
    adapter.pushFrame(frameOf(1));
    await fake.clock.advance(10);
    await adapter.disconnect();
    expect(device.opened).toBe(false);
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false });
    await fake.clock.advance(200);
    expect(outputs(mark)).toEqual(frameCycle(frameOf(1)));
    expect(fake.kinds().at(-1)).toBe("close");
  });

  it("dispose announces the final disconnected and then nothing more", async () => {
    const { adapter, fake, events } = await streaming();
    await adapter.dispose();
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false });
    const count = events.length;
    fake.unplug(null);
    await fake.clock.advance(100);
    expect(events).toHaveLength(count);
  });
});
