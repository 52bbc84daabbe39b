import { describe, expect, it } from "vitest";
import type { HidDeviceEntry } from "../../../device/hidTypes";
import { FakeHid, hidCollection, hidReport, type ScriptReply, type TranscriptEntry } from "../../testing/fakeHid";
import { outcome } from "../../testing/virtualClock";
import type { AdapterEvent } from "../types";
import {
  Nova75Adapter,
  S75ProAdapter,
  nova75Block,
  parseS75Ack,
  s75CommandPacket,
  s75ReplyBytes,
  s75RgbPackets,
  type PageVisibility,
} from ".";
import { normalizeMessage } from "../../../i18n/normalizeMessage";
import { NOVA75_MODEL, S75_PRO_MODEL } from "../../models";

// 64 zero bytes with the given ones set, as the packet tables write them.
function body(bytes: Record<number, number>): number[] {
  const packet = new Array<number>(64).fill(0);
  for (const [index, value] of Object.entries(bytes)) packet[Number(index)] = value;
  return packet;
}

const PROBE = body({ 0: 0x04, 1: 0xf5, 8: 0x09 });
const LIVE = body({ 0: 0x04, 1: 0x20, 8: 0x08 });
const END = body({ 0: 0x04, 1: 0x02, 8: 0x00 });

// The keyboards' key numbers in slot order, as the core checks them.
const S75_PRO_KEY_ORDER = [
  1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 119, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 103, 117, 37, 38, 39,
  40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 67, 120, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 85, 73, 74, 75, 76, 77,
  78, 79, 80, 81, 82, 83, 84, 101, 91, 92, 93, 94, 95, 96, 98, 99, 100, 102,
];
const NOVA75_KEY_ORDER = [
  1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 103, 119, 37, 38, 39, 40,
  41, 42, 43, 44, 45, 46, 47, 48, 49, 67, 118, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 85, 121, 73, 74, 75, 76, 77,
  78, 79, 80, 81, 82, 83, 84, 101, 120, 91, 92, 93, 94, 96, 98, 99, 100, 102,
];

// Frame bytes, different for every slot and seed.
const frameOf = (seed: number, length = 240) => Uint8Array.from({ length }, (_, i) => (i * 7 + seed) % 256);

// RGB packet p of a frame: groups 16p .. 16p + 15 as [key id, R, G, B], zero from group 80 on.
function rgbPacket(frame: Uint8Array, order: readonly number[], p: number): number[] {
  const packet: number[] = [];
  for (let group = 16 * p; group < 16 * p + 16; group++) {
    packet.push(...(group < 80 ? [order[group]!, ...frame.slice(3 * group, 3 * group + 3)] : [0, 0, 0, 0]));
  }
  return packet;
}
const rgbPackets = (frame: Uint8Array, order: readonly number[]) => [0, 1, 2, 3, 4, 5, 6, 7].map((p) => rgbPacket(frame, order, p));

type Ack = readonly [command: number, status: number] | "empty";

// What the simulated keyboard answers. LIVE and frame-END reads take their answers from the
// lists in order, then answer ready.
interface Board {
  probe: Ack;
  handshakeEnd: Ack;
  live: Ack[];
  end: Ack[];
  // Reads give 65 bytes (report id first) or 64.
  length: number;
  // Every read takes this long.
  readDelay?: number;
  // The core's answer to a Nova75 block.
  elapsed?: number;
}

function board(overrides: Partial<Board> = {}): Board {
  return { probe: [0xf5, 0x01], handshakeEnd: [0x02, 0x01], live: [], end: [], length: 65, ...overrides };
}

function reply(ack: Ack, length: number): number[] {
  const data = ack === "empty" ? body({ 0: 0x04 }) : body({ 0: 0x04, 1: ack[0], 3: ack[1] });
  return length === 65 ? [0, ...data] : data.slice(0, length);
}

const same = (a: readonly number[], b: readonly number[]) => a.length === b.length && a.every((value, i) => value === b[i]);

// The keyboard's side: the last command written decides what the next reads answer.
function keyboard(b: Board) {
  let last: "probe" | "led" | "live" | "end" | "frame-end" | null = null;
  let handshakeDone = false;
  return (packet: TranscriptEntry): ScriptReply | void => {
    if (packet.kind === "feature-set") {
      if (same(packet.bytes, PROBE)) last = "probe";
      else if (same(packet.bytes, LIVE)) last = "live";
      else if (same(packet.bytes, END)) last = handshakeDone ? "frame-end" : "end";
      return;
    }
    if (packet.kind === "nova-frame") return b.elapsed === undefined ? undefined : { elapsed: b.elapsed };
    if (packet.kind !== "feature-get") return;
    const answer = (ack: Ack): ScriptReply => ({ feature: reply(ack, b.length), ...(b.readDelay ? { delay: b.readDelay } : {}) });
    switch (last) {
      case "probe":
        last = "led";
        return answer(b.probe);
      case "led":
        return { feature: [0, ...body({ 0: 0x04, 1: 0x22, 5: 0x55 })] };
      case "end":
        handshakeDone = true;
        return answer(b.handshakeEnd);
      case "live":
        return answer(b.live.shift() ?? [0x20, 0x01]);
      case "frame-end":
        return answer(b.end.shift() ?? [0x02, 0x01]);
      default:
        return answer("empty");
    }
  };
}

const s75Collection = hidCollection(0xff13, 0x0001, { featureReports: [hidReport(0, 64)] });

function entry(productName: string, overrides: Partial<HidDeviceEntry> = {}): HidDeviceEntry {
  return { id: "0000000000800a01", productName, vendorId: 0x0c45, productId: 0x800a, collections: [s75Collection], ...overrides };
}

type Model = "s75" | "nova";

async function setup(model: Model = "s75", keyboardBoard: Board = board(), chosen?: HidDeviceEntry, visibility: PageVisibility = "visible") {
  const device0 = chosen ?? entry(model === "nova" ? "AULA-NOVA75" : "AULA S75 Pro");
  const fake = new FakeHid([device0]);
  fake.script = keyboard(keyboardBoard);
  const options = { clock: fake.clock, createPacer: fake.createPacer, visibility: () => visibility };
  const adapter = model === "nova" ? new Nova75Adapter(fake.hid, options) : new S75ProAdapter(fake.hid, options);
  const events: AdapterEvent[] = [];
  adapter.subscribe((event) => events.push(event));
  const device = await fake.device(device0);
  return { fake, adapter, events, device, board: keyboardBoard };
}

async function connected(model: Model = "s75", keyboardBoard?: Board) {
  const context = await setup(model, keyboardBoard);
  expect(await context.fake.clock.run(context.adapter.connect(context.device))).toMatchObject({ ok: true });
  return context;
}

async function streaming(model: Model = "s75", keyboardBoard?: Board) {
  const context = await connected(model, keyboardBoard);
  await context.adapter.beginStream();
  return { ...context, mark: context.fake.transcript.length, start: context.fake.clock.now() };
}

// The wire from `mark` on: what went out or was read, and when (virtual ms after `start`).
function wire(fake: FakeHid, mark: number, start: number): string[] {
  const name = (item: TranscriptEntry) => {
    if (item.kind === "feature-get") return "get";
    if (item.kind === "nova-frame") return "block";
    if (item.kind !== "feature-set") return item.kind;
    if (same(item.bytes, PROBE)) return "F5";
    if (same(item.bytes, LIVE)) return "LIVE";
    if (same(item.bytes, END)) return "END";
    return "RGB";
  };
  return fake.transcript.slice(mark).map((item) => `${name(item)}@${item.time - start}`);
}

// One frame's wire: LIVE, its ACK 5 ms later, eight packets 2 ms apart, END 5 ms after the
// last, its ACK 5 ms later.
const S75_FRAME_WIRE = (t: number) => [
  `LIVE@${t}`,
  `get@${t + 5}`,
  ...[1, 2, 3, 4, 5, 6, 7, 8].map((i) => `RGB@${t + 5 + 2 * i}`),
  `END@${t + 26}`,
  `get@${t + 31}`,
];

const FRAME_BUSY = "S75 Pro chưa kết thúc khung RGB. Hãy kết nối lại.";

// The last event's error, which the text layer must recognise with its tags (so that it can
// show it in English and keep the tags).
function lastError(events: readonly AdapterEvent[]): string | undefined {
  const error = events.at(-1)?.error;
  expect(error && normalizeMessage(error)).toBeTruthy();
  return error;
}

describe("S75 Pro packets", () => {
  it("writes the three commands with their marks", () => {
    expect(Array.from(s75CommandPacket(0xf5))).toEqual(PROBE);
    expect(Array.from(s75CommandPacket(0x20))).toEqual(LIVE);
    expect(Array.from(s75CommandPacket(0x02))).toEqual(END);
  });

  const SHORT = "Phản hồi S75 Pro cần đủ 64 byte. Hãy đóng driver khác và kết nối lại.";
  it.each([
    ["64 bytes as they are", body({ 1: 0x20, 3: 1 }), body({ 1: 0x20, 3: 1 })],
    ["65 bytes without the leading report id", [0, ...body({ 1: 0x20, 3: 1 })], body({ 1: 0x20, 3: 1 })],
    ["65 bytes led by another byte", [4, ...body({ 1: 0x20, 3: 1 })], SHORT],
    ["63 bytes", body({}).slice(1), SHORT],
    ["66 bytes", [0, 0, ...body({})], SHORT],
  ])("reply of %s", (_name, read, expected) => {
    if (typeof expected === "string") expect(() => s75ReplyBytes(read)).toThrow(expected);
    else expect(Array.from(s75ReplyBytes(read))).toEqual(expected);
  });

  it.each([
    [0x20, [0x20, 0x01], "ready"],
    [0x02, [0x02, 0xff], "busy"],
    [0x20, [0x20, 0x00], "[lệnh 20; phản hồi 20; trạng thái 00]"],
    [0x02, [0xf5, 0x01], "[lệnh 02; phản hồi F5; trạng thái 01]"],
    [0xf5, [0x00, 0x00], "[lệnh F5; phản hồi 00; trạng thái 00]"],
  ] as const)("ACK of command %i answered %j", (command, [echoed, status], expected) => {
    // Byte 0 is not looked at.
    const answer = Uint8Array.from(body({ 0: 0x99, 1: echoed, 3: status }));
    if (expected === "ready" || expected === "busy") expect(parseS75Ack(answer, command)).toBe(expected);
    else expect(() => parseS75Ack(answer, command)).toThrow(`Phản hồi S75 Pro chưa đúng giao thức. Hãy kết nối lại. ${expected}`);
  });

  it.each([
    ["S75 Pro", S75_PRO_MODEL, S75_PRO_KEY_ORDER],
    ["Nova75", NOVA75_MODEL, NOVA75_KEY_ORDER],
  ])("cuts a %s frame into eight packets of key groups, the last three zero", (_name, model, order) => {
    const frame = frameOf(11);
    const packets = s75RgbPackets(frame, model.keys).map((packet) => Array.from(packet));
    expect(packets).toEqual(rgbPackets(frame, order));
    expect(packets.slice(5).flat().every((byte) => byte === 0)).toBe(true);
    const block = Array.from(nova75Block(s75RgbPackets(frame, model.keys)));
    expect(block).toEqual(packets.flat());
    expect(block.slice(320).every((byte) => byte === 0)).toBe(true);
    expect(() => s75RgbPackets(frameOf(0, 243), model.keys)).toThrow("Khung RGB của S75 Pro cần đủ 80 phím.");
  });
});

describe("S75 Pro and Nova75 connect", () => {
  it("runs the handshake: probe, nine LED reads 1 ms apart, END, each ACK read 5 ms after its command", async () => {
    const { fake, adapter, events, device } = await setup();
    const start = fake.clock.now();
    expect(await fake.clock.run(adapter.connect(device))).toMatchObject({ ok: true });
    expect(wire(fake, 0, start)).toEqual([
      "open@0",
      "F5@0",
      "get@5",
      ...[6, 7, 8, 9, 10, 11, 12, 13, 14].map((t) => `get@${t}`),
      "END@14",
      "get@19",
    ]);
    expect(fake.packets("feature-set").map((item) => item.reportId)).toEqual([0, 0]);
    expect(events).toEqual([
      { state: "opening", connected: false },
      { state: "connected", connected: true },
    ]);
    expect(adapter.connected).toBe(true);
    // Connected already: nothing happens.
    await adapter.connect(device);
    expect(events).toHaveLength(2);
  });

  it("takes replies of 64 bytes too", async () => {
    const { adapter } = await connected("s75", board({ length: 64 }));
    expect(adapter.connected).toBe(true);
  });

  it.each([
    ["a busy probe", "s75", { probe: [0xf5, 0xff] }, "S75 Pro đang bận. Hãy đóng driver khác và kết nối lại."],
    ["a busy END after the LED reads", "s75", { handshakeEnd: [0x02, 0xff] }, "S75 Pro chưa kết thúc đọc LED. Hãy kết nối lại."],
    [
      "a probe answered for another command",
      "s75",
      { probe: [0x20, 0x01] },
      "Phản hồi S75 Pro chưa đúng giao thức. Hãy kết nối lại. [lệnh F5; phản hồi 20; trạng thái 01] [tab hiện] " +
        "[S75v4 frames=0; reads=1; empty=0; bytes=65; end=??/??; ms=5]",
    ],
    [
      "a busy Nova75, in its own name and with its tag",
      "nova",
      { probe: [0xf5, 0xff] },
      "Nova75 đang bận. Hãy đóng driver khác và kết nối lại. [Nova75v9 source=unexpected; stage=probe; io=read; packet=0; " +
        "frames=0; ms=5; dataMs=-1; frameMs=0; recoveries=0; end=??/??]",
    ],
  ] as const)("fails on %s, closes the device and refuses every later connect", async (_name, model, overrides, error) => {
    const { fake, adapter, events, device } = await setup(model, board(overrides as Partial<Board>));
    const result = await fake.clock.run(adapter.connect(device));
    expect(result).toMatchObject({ ok: false, message: error });
    expect(fake.kinds().at(-1)).toBe("close");
    expect(fake.sessionOpen).toBe(false);
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false, error });
    expect(fake.pacers.every((pacer) => pacer.closed)).toBe(true);
    // As written, also on the Nova75.
    await expect(adapter.connect(device)).rejects.toThrow("Hãy tạo lại kết nối S75 Pro bằng nút kết nối USB.");
  });

  it.each([
    ["an S75 Pro adapter given a Nova75", "s75", entry("AULA-NOVA75"), "Chưa xác định được AULA S75 Pro ở chế độ có dây."],
    ["a Nova75 adapter given an S75 Pro", "nova", entry("AULA S75 Pro"), "Chưa xác định được AULA Nova75 ở chế độ có dây."],
    ["an interface without feature report 0", "s75", entry("AULA S75 Pro", { collections: [hidCollection(0xff13, 1, {})] }), "Chưa xác định được AULA S75 Pro ở chế độ có dây."],
  ] as const)("refuses %s without opening it", async (_name, model, chosen, error) => {
    const { fake, adapter, device } = await setup(model, board(), chosen);
    await expect(adapter.connect(device)).rejects.toThrow(error);
    expect(fake.kinds()).toEqual([]);
  });

  it("fails a silent keyboard within 1600 ms of the unanswered read and closes the device", async () => {
    const { fake, adapter, events, device } = await setup("s75", board({ readDelay: 60_000 }), undefined, "hidden");
    const start = fake.clock.now();
    const result = outcome(adapter.connect(device));
    await fake.clock.advance(5 + 1599);
    expect(fake.sessionOpen).toBe(true);
    await fake.clock.advance(1);
    const silent = "S75 Pro chưa phản hồi. Hãy đóng driver khác, rút/cắm cáp USB và kết nối lại. [đọc ACK F5; tab ẩn]";
    expect(await result).toMatchObject({ ok: false, message: silent });
    expect(fake.clock.now() - start).toBe(1605);
    expect(fake.kinds()).toEqual(["open", "feature-set", "feature-get", "close"]);
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false, error: silent });
  });

  it("fails an open that takes longer than 1600 ms, and closes the session that comes late", async () => {
    const { fake, adapter, device } = await setup();
    fake.openDelay = 5000;
    const result = outcome(adapter.connect(device));
    await fake.clock.advance(1600);
    expect(await result).toMatchObject({ ok: false, message: "Chưa mở được S75 Pro. Hãy đóng driver khác và kết nối lại." });
    await fake.clock.advance(5000);
    expect(fake.sessionOpen).toBe(false);
  });

  it("a stop during the handshake announces nothing of its own; the connect ends connected", async () => {
    const { fake, adapter, events, device } = await setup();
    const result = outcome(adapter.connect(device));
    await fake.clock.advance(7);
    await adapter.stop();
    await fake.clock.advance(100);
    expect(await result).toMatchObject({ ok: true });
    expect(events.map((event) => event.state)).toEqual(["opening", "connected"]);
  });

  it("a disconnect during the handshake ends the connect with the closed text", async () => {
    const { fake, adapter, events, device } = await setup();
    const result = outcome(adapter.connect(device));
    await fake.clock.advance(7);
    await adapter.disconnect();
    expect(await result).toMatchObject({ ok: false, message: "Đã đóng kết nối S75 Pro." });
    expect(fake.sessionOpen).toBe(false);
    expect(events).toContainEqual({ state: "disconnected", connected: false, error: "Đã đóng kết nối S75 Pro." });
    expect(adapter.state).toBe("disconnected");
  });
});

describe("S75 Pro and Nova75 frames", () => {
  it("sends a frame as LIVE, eight RGB packets with the key ids 2 ms apart and END, and nothing to begin or stop", async () => {
    const { fake, adapter, events, mark, start } = await streaming();
    expect(fake.transcript.length).toBe(mark);
    const frame = frameOf(3);
    adapter.pushFrame(frame);
    await fake.clock.advance(100);
    expect(wire(fake, mark, start)).toEqual(S75_FRAME_WIRE(0));
    const rgb = fake.transcript.slice(mark).filter((item) => item.kind === "feature-set").slice(1, 9);
    expect(rgb.map((item) => item.bytes)).toEqual(rgbPackets(frame, S75_PRO_KEY_ORDER));
    // LIVE and the 5 ms before its ACK are one call, paced by the core; the eight packets, the
    // 2 ms between them, the 5 ms before END, END and the 5 ms before its ACK another. The page
    // waits only between LIVE's ACK and the first packet.
    const since = (waits: readonly { time: number; ms: number }[]) => waits.filter((wait) => wait.time >= start).map((wait) => wait.ms);
    expect(since(fake.coreWaits)).toEqual([5, 2, 2, 2, 2, 2, 2, 2, 5, 5]);
    expect(since(fake.pacerWaits)).toEqual([2]);
    await adapter.stop();
    expect(fake.transcript.length).toBe(mark + 12);
    expect(events.map((event) => event.state)).toEqual(["opening", "connected", "streaming", "releasing", "connected"]);
    expect(adapter.connected).toBe(true);
    expect(adapter.streaming).toBe(false);
  });

  it("sends the Nova75 frame as one 512-byte block between LIVE and END", async () => {
    const { fake, adapter, mark, start } = await streaming("nova", board({ elapsed: 23 }));
    const frame = frameOf(5);
    adapter.pushFrame(frame);
    await fake.clock.advance(100);
    expect(wire(fake, mark, start)).toEqual(["LIVE@0", "get@5", "block@5", "END@10", "get@15"]);
    const block = fake.packets("nova-frame")[0]!.bytes;
    expect(block).toEqual(rgbPackets(frame, NOVA75_KEY_ORDER).flat());
    expect(block.slice(320)).toEqual(new Array(192).fill(0));
  });

  it("sends only the newest of the frames pushed while one is on its way", async () => {
    const { fake, adapter, mark } = await streaming();
    adapter.pushFrame(frameOf(1));
    await fake.clock.advance(10);
    adapter.pushFrame(frameOf(2));
    adapter.pushFrame(frameOf(3));
    await fake.clock.advance(200);
    const firsts = fake.transcript
      .slice(mark)
      .filter((item) => item.kind === "feature-set" && !same(item.bytes, LIVE) && !same(item.bytes, END))
      .filter((_, index) => index % 8 === 0)
      .map((item) => item.bytes);
    expect(firsts).toEqual([rgbPacket(frameOf(1), S75_PRO_KEY_ORDER, 0), rgbPacket(frameOf(3), S75_PRO_KEY_ORDER, 0)]);
  });

  it("throws on a frame of the wrong size, as written also on the Nova75, and goes on streaming", async () => {
    const { fake, adapter, mark } = await streaming("nova");
    expect(() => adapter.pushFrame(frameOf(0, 237))).toThrow("Khung RGB của S75 Pro cần đủ 80 phím.");
    adapter.pushFrame(frameOf(0));
    await fake.clock.advance(100);
    expect(fake.packets("nova-frame")).toHaveLength(1);
    expect(adapter.streaming).toBe(true);
    expect(fake.transcript.length).toBeGreaterThan(mark);
  });

  it("refuses to begin before a connect, in the words written for the S75 Pro", async () => {
    const { adapter } = await setup("nova");
    await expect(adapter.beginStream()).rejects.toThrow("Hãy kết nối S75 Pro trước khi phát đèn.");
    adapter.pushFrame(frameOf(0));
  });
});

describe("LIVE re-reads", () => {
  it("reads an empty LIVE ACK again after 20, 40 and 80 ms", async () => {
    const { fake, adapter, mark, start } = await streaming("s75", board({ live: ["empty", "empty", "empty"] }));
    adapter.pushFrame(frameOf(0));
    await fake.clock.advance(300);
    // Reads at 5, then 20, 40 and 80 ms later; the frame goes on from the fourth.
    expect(wire(fake, mark, start).slice(0, 5)).toEqual(["LIVE@0", "get@5", "get@25", "get@65", "get@145"]);
    expect(wire(fake, mark, start).slice(5)).toEqual(S75_FRAME_WIRE(140).slice(2));
  });

  it("gives up after seven re-reads of an empty ACK with the protocol text and its tags", async () => {
    const { fake, adapter, events, mark, start } = await streaming("s75", board({ live: new Array<Ack>(8).fill("empty") }));
    adapter.pushFrame(frameOf(0));
    await fake.clock.advance(2000);
    const times = fake.transcript.slice(mark).filter((item) => item.kind === "feature-get").map((item) => item.time - start);
    expect(times).toEqual([5, 25, 65, 145, 305, 505, 705, 1005]);
    expect(events.at(-1)).toEqual({
      state: "disconnected",
      connected: false,
      error:
        "Phản hồi S75 Pro chưa đúng giao thức. Hãy kết nối lại. [lệnh 20; phản hồi 00; trạng thái 00] [tab hiện] " +
        "[S75v4 frames=0; reads=8; empty=1; bytes=65; end=??/??; ms=1024]",
    });
    expect(fake.sessionOpen).toBe(false);
  });

  it("reads a Nova75's 20/00 again, where the S75 Pro fails on it", async () => {
    const nova = await streaming("nova", board({ live: [[0x20, 0x00], [0x20, 0x00]] }));
    nova.adapter.pushFrame(frameOf(0));
    await nova.fake.clock.advance(300);
    expect(wire(nova.fake, nova.mark, nova.start)).toEqual(["LIVE@0", "get@5", "get@25", "get@65", "block@65", "END@70", "get@75"]);

    const s75 = await streaming("s75", board({ live: [[0x20, 0x00]] }));
    s75.adapter.pushFrame(frameOf(0));
    await s75.fake.clock.advance(300);
    expect(lastError(s75.events)).toBe(
      "Phản hồi S75 Pro chưa đúng giao thức. Hãy kết nối lại. [lệnh 20; phản hồi 20; trạng thái 00] [tab hiện] " +
        "[S75v4 frames=0; reads=1; empty=0; bytes=65; end=??/??; ms=24]",
    );
  });

  it("drops a frame silently after three busy LIVEs 20 ms apart; the next frame starts with LIVE again", async () => {
    const busy: Ack = [0x20, 0xff];
    const { fake, adapter, events, mark, start } = await streaming("s75", board({ live: [busy, busy, busy] }));
    adapter.pushFrame(frameOf(1));
    await fake.clock.advance(200);
    expect(wire(fake, mark, start)).toEqual(["LIVE@0", "get@5", "LIVE@25", "get@30", "LIVE@50", "get@55"]);
    expect(adapter.streaming).toBe(true);
    adapter.pushFrame(frameOf(2));
    await fake.clock.advance(100);
    expect(wire(fake, mark, start).slice(6)).toEqual(S75_FRAME_WIRE(200));
    expect(events.at(-1)?.state).toBe("streaming");
    // A stop after such a drop is a plain stop.
    await adapter.stop();
    expect(events.at(-1)).toEqual({ state: "connected", connected: true });
  });
});

describe("END retries", () => {
  const busy: Ack = [0x02, 0xff];

  it("sends END again after 35 ms while it answers busy, and finishes on 02/01", async () => {
    const { fake, adapter, mark, start } = await streaming("s75", board({ end: [busy, busy] }));
    adapter.pushFrame(frameOf(0));
    await fake.clock.advance(200);
    expect(wire(fake, mark, start).slice(11)).toEqual(["get@31", "END@66", "get@71", "END@106", "get@111"]);
    expect(adapter.streaming).toBe(true);
  });

  it("fails the S75 Pro after three busy ENDs with the frame-busy text, its tab tag and the version 4 tag", async () => {
    const { fake, adapter, events, mark, start } = await streaming("s75", board({ end: [busy, busy, busy] }));
    adapter.pushFrame(frameOf(0));
    await fake.clock.advance(300);
    expect(wire(fake, mark, start).slice(10)).toEqual(["END@26", "get@31", "END@66", "get@71", "END@106", "get@111", "close@111"]);
    lastError(events);
    expect(events.at(-1)).toEqual({
      state: "disconnected",
      connected: false,
      error: `${FRAME_BUSY} [tab hiện] [S75v4 frames=0; reads=3; empty=0; bytes=65; end=02/FF; ms=130]`,
    });
  });

  it.each([
    ["a first reply of another kind counts as done", [[0, 0]] as Ack[], null],
    [
      "after a busy one only 02/01 does",
      [busy, [0x02, 0x00]] as Ack[],
      "Phản hồi S75 Pro chưa đúng giao thức. Hãy kết nối lại. [lệnh 02; phản hồi 02; trạng thái 00] [tab hiện] " +
        "[S75v4 frames=0; reads=2; empty=0; bytes=65; end=02/00; ms=90]",
    ],
  ])("%s", async (_name, end, error) => {
    const { fake, adapter, events } = await streaming("s75", board({ end }));
    adapter.pushFrame(frameOf(0));
    await fake.clock.advance(300);
    if (error) expect(events.at(-1)).toEqual({ state: "disconnected", connected: false, error });
    else expect(events.at(-1)?.state).toBe("streaming");
  });

  // The Nova75's END and its seven retries, each after its delay and read 5 ms after it is sent.
  function novaEndWire(t: number): string[] {
    const sent = [`END@${t}`, `get@${t + 5}`];
    let at = t + 5;
    for (const delay of [20, 40, 80, 160, 200, 200, 300]) {
      at += delay;
      sent.push(`END@${at}`, `get@${at + 5}`);
      at += 5;
    }
    return sent;
  }

  it("redoes a Nova75 frame once, 35 ms after eight busy ENDs, and counts the redo", async () => {
    const { fake, adapter, events, mark, start } = await streaming("nova", board({ end: new Array<Ack>(8).fill(busy) }));
    adapter.pushFrame(frameOf(0));
    await fake.clock.run(new Promise((resolve) => fake.clock.setTimeout(() => resolve(null), 3000)));
    const ends = novaEndWire(10);
    const lastRead = Number(ends.at(-1)!.split("@")[1]);
    expect(wire(fake, mark, start)).toEqual([
      "LIVE@0",
      "get@5",
      "block@5",
      ...ends,
      ...["LIVE", "get", "block", "END", "get"].map((name, i) => `${name}@${lastRead + 35 + [0, 5, 5, 10, 15][i]!}`),
    ]);
    expect(lastRead).toBe(1050);
    expect(events.at(-1)?.state).toBe("streaming");
  });

  it("ends the Nova75 stream when the redo's LIVE stays busy three times", async () => {
    const liveBusy: Ack = [0x20, 0xff];
    const { fake, adapter, events } = await streaming(
      "nova",
      board({ end: new Array<Ack>(8).fill(busy), live: [[0x20, 0x01], liveBusy, liveBusy, liveBusy] }),
    );
    adapter.pushFrame(frameOf(0));
    await fake.clock.advance(3000);
    expect(fake.packets("nova-frame")).toHaveLength(1);
    expect(lastError(events)).toMatch(
      /^Nova75 chưa kết thúc khung RGB\. Hãy kết nối lại\. \[Nova75v9 source=protocol; stage=live; io=read; packet=0; frames=0; .* recoveries=1; end=02\/FF\]$/,
    );
  });

  it("ends the Nova75 stream on a second busy END before a clean one, with both tags", async () => {
    const { fake, adapter, events } = await streaming("nova", board({ end: new Array<Ack>(16).fill(busy), elapsed: 17 }));
    adapter.pushFrame(frameOf(0));
    await fake.clock.advance(4000);
    expect(fake.packets("nova-frame")).toHaveLength(2);
    lastError(events);
    expect(events.at(-1)).toEqual({
      state: "disconnected",
      connected: false,
      error:
        `Nova75 chưa kết thúc khung RGB. Hãy kết nối lại. [tab hiện] [S75v6 frames=0; reads=8; empty=0; bytes=65; end=02/FF; ms=2154] ` +
        "[Nova75v9 source=protocol; stage=end; io=read; packet=0; frames=0; ms=2154; dataMs=17; frameMs=2135; recoveries=1; end=02/FF]",
    });
  });
});

describe("stop, disconnect and failures", () => {
  it("stop during END retries waits for the frame to finish and then sends nothing", async () => {
    const busy: Ack = [0x02, 0xff];
    const { fake, adapter, events, mark, start } = await streaming("s75", board({ end: [busy] }));
    adapter.pushFrame(frameOf(0));
    await fake.clock.advance(40);
    const stopped = adapter.stop();
    adapter.pushFrame(frameOf(1));
    expect(await fake.clock.run(stopped)).toEqual({ ok: true, value: undefined });
    expect(fake.clock.now() - start).toBe(71);
    expect(wire(fake, mark, start).slice(-2)).toEqual(["END@66", "get@71"]);
    const after = fake.transcript.length;
    await fake.clock.advance(500);
    expect(fake.transcript.length).toBe(after);
    expect(events.slice(-2).map((event) => event.state)).toEqual(["releasing", "connected"]);
  });

  // At 6 ms the frame waits before its first RGB packet; at 12 ms its paced RGB packets are in
  // flight, and that call's failure names the end.
  it.each([
    [6, "S75 Pro đã ngắt USB. Hãy cắm cáp và kết nối lại."],
    [12, "HID_IO"],
  ])("reports an unplugging while streaming (at %i ms into a frame), once, and refuses a later connect", async (at, text) => {
    const { fake, adapter, events, device } = await streaming("s75");
    adapter.pushFrame(frameOf(0));
    await fake.clock.advance(at);
    fake.unplug(null);
    await fake.clock.advance(2000);
    expect(events.filter((event) => event.state === "disconnected")).toEqual([{ state: "disconnected", connected: false, error: text }]);
    expect(adapter.connected).toBe(false);
    await expect(adapter.connect(device)).rejects.toThrow("Hãy tạo lại kết nối S75 Pro bằng nút kết nối USB.");
  });

  it("reports a failed write by the code the facade's disconnect carries, on the Nova75 with that code as the source", async () => {
    const { fake, adapter, events } = await streaming("nova");
    // The failed write ends the core's session, as a device failure does.
    fake.script = () => ({ fail: "HID_IO", ends: "before-answer" });
    adapter.pushFrame(frameOf(0));
    await fake.clock.advance(100);
    expect(events.filter((event) => event.state === "disconnected")).toEqual([
      {
        state: "disconnected",
        connected: false,
        error:
          "HID_IO [Nova75v9 source=HID_IO; stage=live; io=write; packet=0; frames=0; ms=19; dataMs=-1; frameMs=0; recoveries=0; end=??/??]",
      },
    ]);
  });

  it("times frames on the adapter's monotonic clock, not the wall clock", async () => {
    const { fake, adapter, events } = await streaming("nova", board({ readDelay: 0 }));
    adapter.pushFrame(frameOf(0));
    await fake.clock.advance(200);
    // The second frame's END read never comes back.
    fake.script = (packet) => (packet.kind === "feature-get" ? { delay: 60_000 } : undefined);
    const wallClock = Date.now;
    Date.now = () => 0;
    try {
      adapter.pushFrame(frameOf(1));
      await fake.clock.advance(2000);
    } finally {
      Date.now = wallClock;
    }
    expect(lastError(events)).toBe(
      "Nova75 chưa phản hồi. Hãy đóng driver khác, rút/cắm cáp USB và kết nối lại. [đọc ACK 20; tab hiện] " +
        "[Nova75v9 source=timeout; stage=live; io=read; packet=0; frames=1; ms=1824; dataMs=-1; frameMs=1605; recoveries=0; end=02/01]",
    );
  });

  it("disconnects while streaming: the frame in hand finishes, then the device is closed", async () => {
    const { fake, adapter, events, mark, start } = await streaming("s75");
    adapter.pushFrame(frameOf(0));
    await fake.clock.advance(10);
    await fake.clock.run(adapter.disconnect());
    expect(wire(fake, mark, start)).toEqual([...S75_FRAME_WIRE(0), "close@31"]);
    expect(events.slice(-3).map((event) => event.state)).toEqual(["releasing", "connected", "disconnected"]);
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false });
    expect(fake.pacers.every((pacer) => pacer.closed)).toBe(true);
  });

  it("dispose announces the final disconnected and nothing after it", async () => {
    const { fake, adapter, events } = await streaming("s75");
    await adapter.dispose();
    const count = events.length;
    fake.unplug(null);
    await fake.clock.advance(100);
    expect(events).toHaveLength(count);
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false });
  });
});
