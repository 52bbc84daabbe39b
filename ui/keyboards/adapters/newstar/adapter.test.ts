import { describe, expect, it } from "vitest";
import type { HidDeviceEntry } from "../../../device/hidTypes";
import { FakeHid, hidCollection, hidReport, type ScriptReply, type TranscriptEntry } from "../../testing/fakeHid";
import { keyFrame } from "../../testing/keyFrames";
import { outcome, settledAt } from "../../testing/virtualClock";
import type { AdapterEvent } from "../types";
import {
  NewStarAdapter,
  expandNewStarFrame,
  newStarPacket,
  parseNewStarIdentity,
  parseNewStarLedMap,
  parseNewStarReply,
} from ".";

// 63 zero bytes with the given ones set.
function body(bytes: Record<number, number>): number[] {
  const packet = new Array<number>(63).fill(0);
  for (const [index, value] of Object.entries(bytes)) packet[Number(index)] = value;
  return packet;
}

// A request written out by hand: header, then the payload from byte 7, checksum in 4-5.
function request(command: number, offset: number, length: number, payload: number[] = []): number[] {
  const packet = body({ 0: command, 1: offset & 0xff, 2: offset >> 8, 3: length });
  packet.splice(7, payload.length, ...payload);
  const sum = packet.reduce((total, value) => total + value, 0);
  packet[4] = sum & 0xff;
  packet[5] = (sum >> 8) & 0xff;
  return packet;
}

const IDENTITY_READS = [request(0x12, 0, 56), request(0x12, 56, 8)];
const RELEASE = [request(0x1e, 0, 56), request(0x1e, 56, 8)];
const chunksOf = (total: number) => Array.from({ length: Math.ceil(total / 56) }, (_, i) => ({ offset: i * 56, length: Math.min(56, total - i * 56) }));
const mapReads = (leds: number) => chunksOf(leds * 3).map(({ offset, length }) => request(0x21, offset, length));

function identity(productId: number, overrides: Record<number, number> = {}): number[] {
  const form3256 = productId === 0x3256;
  const bytes = new Array<number>(64).fill(0);
  Object.assign(bytes, { 0: form3256 ? 0xaa : 0, 1: form3256 ? 0xbb : 0, 2: productId & 0xff, 3: productId >> 8, 4: form3256 ? 128 : 61, 6: 61, 9: form3256 ? 0 : 1 });
  for (const [index, value] of Object.entries(overrides)) bytes[Number(index)] = value;
  return bytes;
}

// LED numbers of the 65 map entries: keys 0-55, five for the Space, keys 57-60. With 61 LEDs the
// keys run backwards from the last LED and the Space has one LED; with 128 they start at LED 3 and
// the Space has five, so LEDs 0-2 and 68-127 belong to no key.
function ledNumbers(leds: number): number[] {
  if (leds < 65) return [...Array.from({ length: 56 }, (_, k) => 60 - k), 4, 4, 4, 4, 4, 3, 2, 1, 0];
  return Array.from({ length: 65 }, (_, n) => 3 + n);
}

function ledMap(leds: number, numbers = ledNumbers(leds)): number[] {
  const map = new Array<number>(leds * 3).fill(0);
  numbers.forEach((led, n) => {
    map[2 * n] = led & 0xff;
    map[2 * n + 1] = led >> 8;
  });
  return map;
}

// What the simulated keyboard answers; tests change it.
interface Board {
  identity: number[];
  map: number[];
  status: number;
  silent: boolean;
}

function board(productId = 0x32bd, overrides: Partial<Board> = {}): Board {
  const leds = productId === 0x3256 ? 128 : 61;
  return { identity: identity(productId), map: ledMap(leds), status: 0x55, silent: false, ...overrides };
}

function reply(packet: number[], data: number[], status = 0x55): number[] {
  const bytes = body({ 0: packet[0]!, 1: packet[1]!, 2: packet[2]!, 3: packet[3]!, 6: status });
  bytes.splice(7, data.length, ...data);
  return bytes;
}

function script(keyboard: Board) {
  return (packet: TranscriptEntry): ScriptReply | void => {
    if (packet.kind !== "output" || keyboard.silent) return;
    const [command, low, high, length] = packet.bytes as [number, number, number, number];
    const offset = low | (high << 8);
    const source = command === 0x12 ? keyboard.identity : command === 0x21 ? keyboard.map : [];
    return { input: [{ bytes: reply(packet.bytes, source.slice(offset, offset + length), keyboard.status) }] };
  };
}

const newStarCollection = hidCollection(0xff87, 0x0020, { inputReports: [hidReport(6, 63)], outputReports: [hidReport(6, 63)] });

function entry(productId = 0x32bd, overrides: Partial<HidDeviceEntry> = {}): HidDeviceEntry {
  return { id: `00000000000${productId.toString(16)}01`, productName: "MAD 60 V2", vendorId: 0x28e9, productId, collections: [newStarCollection], ...overrides };
}

async function setup(keyboard: Board = board(), chosen: HidDeviceEntry = entry()) {
  const fake = new FakeHid([chosen]);
  fake.script = script(keyboard);
  const adapter = new NewStarAdapter(fake.hid, { clock: fake.clock, createPacer: fake.createPacer });
  const events: AdapterEvent[] = [];
  adapter.subscribe((event) => events.push(event));
  const device = await fake.device(chosen);
  const outputs = (mark = 0) => fake.transcript.slice(mark).filter((item) => item.kind === "output").map((item) => item.bytes);
  return { fake, adapter, events, device, keyboard, outputs, states: () => events.map((event) => event.state) };
}

async function connected(productId = 0x32bd) {
  const context = await setup(board(productId), entry(productId));
  expect(await context.fake.clock.run(context.adapter.connect(context.device))).toMatchObject({ ok: true });
  return context;
}

async function streaming(productId = 0x32bd) {
  const context = await connected(productId);
  expect(await context.fake.clock.run(context.adapter.beginStream())).toMatchObject({ ok: true });
  return { ...context, mark: context.fake.transcript.length };
}

// A 61-key frame.
const frameOf = (seed: number, length = 183) => keyFrame(seed, length);

// The frame in the LED order of the board's map, chunk by chunk.
function frameRequests(frame: Uint8Array, leds = 61): number[][] {
  const numbers = ledNumbers(leds);
  const bytes = new Array<number>(leds * 3).fill(0);
  numbers.forEach((led, n) => {
    const key = n < 56 ? n : n < 61 ? 56 : n - 4;
    bytes.splice(led * 3, 3, ...frame.slice(key * 3, key * 3 + 3));
  });
  return chunksOf(leds * 3).map(({ offset, length }) => request(0x1d, offset, length, bytes.slice(offset, offset + length)));
}

const ALL_RED = Uint8Array.from({ length: 183 }, (_, i) => (i % 3 === 0 ? 0xff : 0));

describe("New Star packets", () => {
  it("builds the protocol's packets, checksum included", () => {
    expect(Array.from(newStarPacket(0x12, 0, 56))).toEqual(body({ 0: 0x12, 3: 0x38, 4: 0x4a }));
    expect(Array.from(newStarPacket(0x1e, 0, 56))).toEqual(body({ 0: 0x1e, 3: 0x38, 4: 0x56 }));
    expect(Array.from(newStarPacket(0x1e, 56, 8))).toEqual(body({ 0: 0x1e, 1: 0x38, 3: 0x08, 4: 0x5e }));
    // Chunk 3 of an all-red frame of 61 LEDs: bytes 112..167, which begin 00 00 FF.
    const chunk3 = Array.from(ALL_RED.slice(112, 168));
    const packet = Array.from(newStarPacket(0x1d, 112, 56, chunk3));
    expect(packet.slice(0, 7)).toEqual([0x1d, 0x70, 0x00, 0x38, 0xb3, 0x12, 0x00]);
    expect(packet.slice(7, 13)).toEqual([0x00, 0x00, 0xff, 0x00, 0x00, 0xff]);
    expect(packet.slice(7)).toEqual(chunk3);
  });

  it.each([
    ["an unknown command", 0x13, 0, 1, []],
    ["length 0", 0x12, 0, 0, []],
    ["length 57", 0x12, 0, 57, []],
    ["offset 766", 0x21, 766, 1, []],
    ["a negative offset", 0x21, -1, 1, []],
    ["a fractional length", 0x21, 0, 1.5, []],
    ["a payload on an identity read", 0x12, 0, 56, [1]],
    ["a frame payload shorter than its length", 0x1d, 0, 3, [1, 2]],
    ["a frame payload byte of 256", 0x1d, 0, 1, [256]],
    ["a frame payload of 57 bytes", 0x1d, 0, 56, new Array<number>(57).fill(0)],
  ])("refuses %s", (_name, command, offset, length, payload) => {
    expect(() => newStarPacket(command, offset, length, payload)).toThrow("HID_INVALID_REPORT");
  });

  it("takes a reply by its first three bytes and checks its length byte and status", () => {
    const sent = newStarPacket(0x21, 56, 56);
    const answer = (bytes: number[]) => parseNewStarReply(Uint8Array.from(bytes), sent);
    expect(Array.from(answer(reply(Array.from(sent), [9, 8, 7]))!.slice(0, 4))).toEqual([9, 8, 7, 0]);
    expect(answer(reply(Array.from(sent), []))).toHaveLength(56);
    expect(answer(reply(Array.from(newStarPacket(0x21, 0, 56)), []))).toBeUndefined();
    expect(answer([0x21, 0x38])).toBeUndefined();
    expect(() => answer(reply(Array.from(sent), [], 0x00))).toThrow("HID_NEWSTAR_REPLY_UNSUPPORTED");
    expect(() => answer(reply(Array.from(sent), []).slice(0, 62))).toThrow("HID_NEWSTAR_REPLY_UNSUPPORTED");
    expect(() => answer(Object.assign(reply(Array.from(sent), []), { 3: 55 }))).toThrow("HID_NEWSTAR_REPLY_UNSUPPORTED");
  });

  it.each([
    ["the plain form of a 32BD", identity(0x32bd), 0x32bd, 61],
    ["the plain form of a 3256", Object.assign(identity(0x3256), { 0: 0, 1: 0, 4: 61, 9: 1 }), 0x3256, 61],
    ["the 3256 form", identity(0x3256), 0x3256, 128],
    ["the plain form with 128 LEDs", identity(0x32bd, { 4: 128 }), 0x32bd, 128],
  ])("accepts %s", (_name, bytes, productId, ledSlots) => {
    expect(parseNewStarIdentity(bytes, productId)).toEqual({ ledSlots });
  });

  it.each([
    ["60 keys", identity(0x32bd, { 6: 60 }), 0x32bd, "[bytes=64; valid=0000; pid=32BD; leds=61; keys=60; type=1]"],
    ["the 3256 form from a 32BD", identity(0x3256, { 2: 0xbd }), 0x32bd, "[bytes=64; valid=BBAA; pid=32BD; leds=128; keys=61; type=0]"],
    ["the 3256 form with 127 LEDs", identity(0x3256, { 4: 127 }), 0x3256, "[bytes=64; valid=BBAA; pid=3256; leds=127; keys=61; type=0]"],
    ["60 LEDs", identity(0x32bd, { 4: 60 }), 0x32bd, "[bytes=64; valid=0000; pid=32BD; leds=60; keys=61; type=1]"],
    ["another product's id", identity(0x32bd), 0x3256, "[bytes=64; valid=0000; pid=32BD; leds=61; keys=61; type=1]"],
    ["a device of another product", identity(0x1234), 0x1234, "[bytes=64; valid=0000; pid=1234; leds=61; keys=61; type=1]"],
    ["five bytes", identity(0x32bd).slice(0, 5), 0x32bd, "[bytes=5; valid=0000; pid=32BD; leds=61; keys=?; type=?]"],
    ["nothing", [], 0x32bd, "[bytes=0; valid=????; pid=????; leds=?; keys=?; type=?]"],
  ])("refuses %s with its diagnostic tag", (_name, bytes, productId, tag) => {
    expect(() => parseNewStarIdentity(bytes, productId)).toThrow(new Error(`HID_NEWSTAR_IDENTITY_UNSUPPORTED ${tag}`));
  });

  it("maps every LED to its key or to none", () => {
    const small = parseNewStarLedMap(ledMap(61), 61);
    expect(small[60]).toBe(0);
    expect(small[4]).toBe(56);
    expect(small[0]).toBe(60);
    const large = parseNewStarLedMap(ledMap(128), 128);
    expect(large).toHaveLength(128);
    expect(large.slice(0, 4)).toEqual([-1, -1, -1, 0]);
    expect(large.slice(59, 68)).toEqual([56, 56, 56, 56, 56, 57, 58, 59, 60]);
    expect(large.slice(68).every((key) => key === -1)).toBe(true);
  });

  const numbers = ledNumbers(128);
  it.each([
    ["keys 3 and 4 on one LED", ledMap(128, Object.assign([...numbers], { 4: numbers[3] })), 128, false],
    ["one Space LED named twice", ledMap(128, Object.assign([...numbers], { 57: numbers[56] })), 128, true],
    ["an LED number equal to the count", ledMap(61, Object.assign(ledNumbers(61), { 0: 61 })), 61, false],
    ["a map one byte short", ledMap(61).slice(1), 61, false],
    ["a map of 60 LEDs", ledMap(61).slice(0, 180), 60, false],
  ])("LED map with %s", (_name, map, leds, valid) => {
    if (valid) expect(parseNewStarLedMap(map, leds)).toHaveLength(leds);
    else expect(() => parseNewStarLedMap(map, leds)).toThrow("HID_NEWSTAR_MAPPING_UNSUPPORTED");
  });

  it("expands a frame to the LED order, black where no key is, the Space on all its LEDs", () => {
    const targets = parseNewStarLedMap(ledMap(128), 128);
    const frame = frameOf(7);
    const leds = Array.from(expandNewStarFrame(frame, targets));
    expect(leds).toHaveLength(384);
    expect(leds.slice(0, 9)).toEqual(new Array(9).fill(0));
    expect(leds.slice(9, 12)).toEqual(Array.from(frame.slice(0, 3)));
    for (let led = 59; led < 64; led++) expect(leds.slice(led * 3, led * 3 + 3)).toEqual(Array.from(frame.slice(168, 171)));
    expect(leds.slice(68 * 3).every((value) => value === 0)).toBe(true);
    expect(() => expandNewStarFrame(frameOf(0, 396), targets)).toThrow("HID_INVALID_REPORT");
    expect(() => expandNewStarFrame(frame, [...targets.slice(1), 61])).toThrow("HID_INVALID_REPORT");
    expect(() => expandNewStarFrame(frame, targets.slice(0, 60))).toThrow("HID_INVALID_REPORT");
  });
});

describe("New Star connect", () => {
  it.each([
    ["a 32BD", 0x32bd, 61],
    ["a 3256 in its own form", 0x3256, 128],
  ])("opens %s and reads the identity and the whole LED map, one packet at a time", async (_name, productId, leds) => {
    const { fake, events, adapter } = await connected(productId);
    const reads = [...IDENTITY_READS, ...mapReads(leds)];
    expect(fake.kinds()).toEqual(["open", ...reads.map(() => "output")]);
    expect(fake.packets().map((item) => [item.reportId, item.bytes])).toEqual(reads.map((bytes) => [6, bytes]));
    expect(events).toEqual([
      { state: "opening", connected: false },
      { state: "connected", connected: true },
    ]);
    expect(adapter.connected).toBe(true);
  });

  it("refuses a device that is not a New Star interface, without opening it", async () => {
    const other = entry(0x32bd, { collections: [hidCollection(0xff87, 0x0020, { outputReports: [hidReport(6, 63)] })] });
    const { adapter, device, fake } = await setup(board(), other);
    await expect(adapter.connect(device)).rejects.toThrow("HID_DESCRIPTOR_UNSUPPORTED");
    expect(fake.kinds()).toEqual([]);
  });

  it.each([
    ["an identity with 60 keys", { identity: identity(0x32bd, { 6: 60 }) }, "HID_NEWSTAR_IDENTITY_UNSUPPORTED [bytes=64; valid=0000; pid=32BD; leds=61; keys=60; type=1]", 2],
    ["a map giving keys 3 and 4 one LED", { map: ledMap(61, Object.assign(ledNumbers(61), { 4: 57 })) }, "HID_NEWSTAR_MAPPING_UNSUPPORTED", 6],
    ["a refusing status", { status: 0x00 }, "HID_NEWSTAR_REPLY_UNSUPPORTED", 1],
  ])("fails on %s, closes the device and says why", async (_name, overrides: Partial<Board>, error, packets) => {
    const { adapter, device, fake, events } = await setup(board(0x32bd, overrides));
    expect(await fake.clock.run(adapter.connect(device))).toMatchObject({ ok: false, message: error });
    expect(fake.kinds()).toEqual(["open", ...new Array(packets).fill("output"), "close"]);
    expect(device.opened).toBe(false);
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false, error });
  });

  it("gives up on a silent keyboard after 1600 ms and closes the device", async () => {
    const { adapter, device, fake, events, keyboard } = await setup();
    keyboard.silent = true;
    expect(await settledAt(fake.clock, adapter.connect(device), 1600)).toMatchObject({ ok: false, message: "HID_WRITE_TIMEOUT" });
    expect(fake.kinds()).toEqual(["open", "output", "close"]);
    expect(device.opened).toBe(false);
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false, error: "HID_WRITE_TIMEOUT" });
    expect(fake.clock.pendingTimers).toBe(0);
  });

  it("waits for an open however long the core takes, and a disconnect still ends the wait at once", async () => {
    const slow = await setup();
    // Beyond one exchange's limit: a loaded machine took 1,449 ms.
    slow.fake.openDelay = 2000;
    expect(await slow.fake.clock.run(slow.adapter.connect(slow.device))).toMatchObject({ ok: true });
    expect(slow.events.at(-1)).toEqual({ state: "connected", connected: true });

    const cut = await setup();
    cut.fake.openDelay = 2000;
    const connecting = outcome(cut.adapter.connect(cut.device));
    await cut.fake.clock.advance(100);
    await cut.adapter.disconnect();
    expect(await connecting).toMatchObject({ ok: false, message: "HID_IO" });
    // The open that finishes afterwards is closed again.
    await cut.fake.clock.advance(2000);
    expect(cut.fake.kinds()).toEqual(["open", "close"]);
    expect(cut.fake.sessionOpen).toBe(false);
  });

  it("waits on through a reply to another packet", async () => {
    const { adapter, device, fake, keyboard } = await setup();
    fake.script = (packet) => {
      const stray = { bytes: reply(request(0x1e, 0, 56), [], 0x00) };
      const own = script(keyboard)(packet);
      return { input: [stray, ...(own?.input ?? [])] };
    };
    expect(await fake.clock.run(adapter.connect(device))).toMatchObject({ ok: true });
    expect(fake.packets()).toHaveLength(2 + 4);
  });

  it("refuses a second connect while one is in progress, and after dispose", async () => {
    const { adapter, device, fake, keyboard } = await setup();
    keyboard.silent = true;
    const first = outcome(adapter.connect(device));
    await expect(adapter.connect(device)).rejects.toThrow("HID_BUSY");
    await fake.clock.advance(1600);
    await first;
    await adapter.dispose();
    await expect(adapter.connect(device)).rejects.toThrow("HID_BUSY");
  });
});

describe("New Star streaming", () => {
  it("sends nothing to begin: the first frame switches the keyboard", async () => {
    const { adapter, fake, events, outputs, mark } = await streaming();
    expect(events.at(-1)).toEqual({ state: "streaming", connected: true });
    await fake.clock.advance(500);
    expect(outputs(mark)).toEqual([]);
  });

  it("refuses to begin before a connect", async () => {
    const { adapter } = await setup();
    await expect(adapter.beginStream()).rejects.toThrow("HID_STALE_SESSION");
  });

  it("sends an all-red frame in four chunks byte for byte, then pauses 5 ms", async () => {
    const { adapter, fake, mark } = await streaming();
    const frame = ALL_RED.slice();
    const sentAt = fake.clock.now();
    adapter.pushFrame(frame);
    frame.fill(0); // the adapter keeps its own copy
    await fake.clock.advance(4);
    const packets = fake.transcript.slice(mark);
    expect(packets.map((item) => [item.kind, item.reportId, item.bytes])).toEqual(frameRequests(ALL_RED).map((bytes) => ["output", 6, bytes]));
    // The map runs backwards, so chunk 3 holds LEDs 37..55 (keys 23..5): all red, as in a plain frame.
    expect(packets[2]!.bytes).toEqual(Array.from(newStarPacket(0x1d, 112, 56, Array.from(ALL_RED.slice(112, 168)))));
    expect(packets[3]!.bytes.slice(0, 4)).toEqual([0x1d, 168, 0, 15]);
    expect(fake.pacerWaits.map((wait) => [wait.time - sentAt, wait.ms])).toEqual([[0, 5]]);
  });

  it("sends a 128-LED frame in seven chunks, LEDs without a key black", async () => {
    const { adapter, fake, outputs, mark } = await streaming(0x3256);
    adapter.pushFrame(frameOf(3));
    await fake.clock.advance(4);
    const sent = outputs(mark);
    expect(sent).toEqual(frameRequests(frameOf(3), 128));
    expect(sent.map((packet) => packet[3])).toEqual([56, 56, 56, 56, 56, 56, 48]);
  });

  it("sends only the newest of the frames pushed while one is on its way", async () => {
    const { adapter, fake, outputs, mark, keyboard } = await streaming();
    keyboard.silent = true;
    adapter.pushFrame(frameOf(1));
    adapter.pushFrame(frameOf(2));
    adapter.pushFrame(frameOf(3));
    // The first chunk of frame 1 waits for its reply; frames 2 and 3 wait for frame 1.
    await fake.clock.advance(100);
    expect(outputs(mark)).toEqual(frameRequests(frameOf(1)).slice(0, 1));
    keyboard.silent = false;
    fake.input(6, reply(frameRequests(frameOf(1))[0]!, []));
    await fake.clock.advance(20);
    expect(outputs(mark)).toEqual([...frameRequests(frameOf(1)), ...frameRequests(frameOf(3))]);
  });

  it("throws on a frame of the wrong size and goes on streaming", async () => {
    const { adapter, fake, outputs, mark } = await streaming();
    expect(() => adapter.pushFrame(frameOf(0, 396))).toThrow("HID_INVALID_REPORT");
    adapter.pushFrame(frameOf(5));
    await fake.clock.advance(4);
    expect(outputs(mark)).toEqual(frameRequests(frameOf(5)));
    expect(adapter.streaming).toBe(true);
  });

  it("stops after the frame in progress and releases in two answered chunks", async () => {
    const { adapter, fake, outputs, mark, states } = await streaming();
    const gate: { open: boolean } = { open: false };
    const answers = fake.script;
    // The second chunk's reply comes 30 ms late, so the stop finds a frame half sent.
    fake.script = (packet) => {
      const answer = answers(packet);
      if (packet.bytes[0] === 0x1d && packet.bytes[1] === 56 && !gate.open) return { input: (answer?.input ?? []).map((input) => ({ ...input, after: 30 })) };
      return answer;
    };
    adapter.pushFrame(frameOf(1));
    await fake.clock.advance(10);
    const before = states().length;
    const stopped = outcome(adapter.stop());
    expect(adapter.stop()).toBe(adapter.stop());
    adapter.pushFrame(frameOf(2));
    expect(await fake.clock.run(stopped)).toMatchObject({ ok: true });
    expect(outputs(mark)).toEqual([...frameRequests(frameOf(1)), ...RELEASE]);
    expect(states().slice(before)).toEqual(["releasing", "connected"]);
    expect(adapter.streaming).toBe(false);
    expect(adapter.connected).toBe(true);
    expect(fake.pacers.every((pacer) => pacer.closed)).toBe(true);
    // A stop with nothing sent since the release sends nothing.
    await fake.clock.run(adapter.beginStream());
    await fake.clock.run(adapter.stop());
    expect(outputs(mark)).toHaveLength(4 + 2);
  });

  it("stops before any frame without sending anything", async () => {
    const { adapter, fake, outputs, mark, events } = await streaming();
    expect(await fake.clock.run(adapter.stop())).toMatchObject({ ok: true });
    expect(outputs(mark)).toEqual([]);
    expect(events.at(-1)).toEqual({ state: "connected", connected: true });
  });

  it("fails within 1600 ms when a frame chunk is not answered, and closes the device", async () => {
    const { adapter, fake, events, keyboard, mark } = await streaming();
    keyboard.silent = true;
    adapter.pushFrame(frameOf(1));
    await fake.clock.advance(1599);
    expect(adapter.connected).toBe(true);
    await fake.clock.advance(1);
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false, error: "HID_WRITE_TIMEOUT" });
    expect(fake.transcript.slice(mark).map((item) => item.kind)).toEqual(["output", "close"]);
    expect(fake.clock.pendingTimers).toBe(0);
  });

  it("reports an unplugging while streaming, once, and stops sending", async () => {
    const { adapter, fake, events, outputs, mark, keyboard } = await streaming();
    keyboard.silent = true;
    adapter.pushFrame(frameOf(1));
    await fake.clock.advance(10);
    const before = events.length;
    fake.unplug(null);
    await fake.clock.advance(2000);
    expect(events.slice(before)).toEqual([{ state: "disconnected", connected: false, error: "HID_IO" }]);
    expect(outputs(mark)).toHaveLength(1);
    expect(adapter.connected).toBe(false);
  });

  it("disconnect releases a keyboard that showed frames, then closes it", async () => {
    const { adapter, fake, outputs, mark, events } = await streaming();
    adapter.pushFrame(frameOf(1));
    await fake.clock.advance(10);
    expect(await fake.clock.run(adapter.disconnect())).toMatchObject({ ok: true });
    expect(outputs(mark)).toEqual([...frameRequests(frameOf(1)), ...RELEASE]);
    expect(fake.kinds().at(-1)).toBe("close");
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false });
  });
});
