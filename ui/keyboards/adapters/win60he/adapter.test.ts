import { afterEach, describe, expect, it, vi } from "vitest";
import { SESSION_END_WAIT_MS, type DesktopHidDevice } from "../../../device/desktopHid";
import type { HidDeviceEntry } from "../../../device/hidTypes";
import { FakeHid, hidCollection, hidReport, type ScriptReply, type TranscriptEntry, win60HeEntry } from "../../testing/fakeHid";
import { expectDisconnectEndsConnect } from "../../testing/adapterChecks";
import { outcome, settledAt } from "../../testing/virtualClock";
import type { AdapterEvent } from "../types";
import {
  Win60HeAdapter,
  win60FramePackets,
  win60KeepAlivePacket,
  win60ModePacket,
} from ".";

// 63 zero bytes with the given ones set, as the packet tables write them.
function body(bytes: Record<number, number>): number[] {
  const packet = new Array<number>(63).fill(0);
  for (const [index, value] of Object.entries(bytes)) packet[Number(index)] = value;
  return packet;
}

const MODE_ON = body({ 0: 0x17, 4: 0x02, 5: 0x01, 6: 0x01 });
const MODE_OFF = body({ 0: 0x17, 4: 0x02, 5: 0x00, 6: 0x00 });
const KEEP_ALIVE = body({ 0: 0x01 });
const LIGHTING_READ = body({ 0: 0x07, 1: 0x01 });

// Frame packet i: bytes 54i .. 54i + n - 1 of the frame, n = 54 except 18 for the last.
function framePacket(frame: Uint8Array, index: number): number[] {
  const length = index === 7 ? 18 : 54;
  const packet = body({ 0: 0x0f, 1: 0x00, 2: 0x00, 3: index, 4: length });
  for (let k = 0; k < length; k++) packet[5 + k] = frame[54 * index + k] ?? -1;
  return packet;
}

function frameOf(seed: number, length = 396): Uint8Array {
  return Uint8Array.from({ length }, (_, i) => (i * 7 + seed) % 251);
}

const LIGHTING_PAYLOAD = [0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c];
const LIGHTING_REPLY = body({ 0: 0x07, 1: 0x01, 4: 12 });
LIGHTING_REPLY.splice(5, 12, ...LIGHTING_PAYLOAD);

// A status report whose payload byte 16 (byte 21) says software lighting is off.
const STATUS_OFF = body({ 0: 0x01, 4: 17 });

const entry = win60HeEntry;

// The descriptor also declares the shorter input reports some tests send, so that the facade
// passes them on.
const SHORT_REPORTS_ENTRY = entry({
  collections: [
    hidCollection(0xff1b, 0x0091, {
      inputReports: [hidReport(1, 63), hidReport(1, 21), hidReport(1, 16)],
      outputReports: [hidReport(1, 63)],
    }),
  ],
});

// The keyboard: answers the lighting read at once.
function keyboard(packet: TranscriptEntry): ScriptReply | void {
  if (packet.kind === "output" && packet.bytes[0] === 0x07) return { input: [{ bytes: LIGHTING_REPLY }] };
}

interface Setup {
  entry?: HidDeviceEntry;
  script?: (packet: TranscriptEntry) => ScriptReply | void;
}

async function setup(options: Setup = {}) {
  const chosen = options.entry ?? entry();
  const fake = new FakeHid([chosen]);
  fake.script = options.script ?? keyboard;
  const adapter = new Win60HeAdapter(fake.hid, { clock: fake.clock });
  const events: AdapterEvent[] = [];
  adapter.subscribe((event) => events.push(event));
  const device = await fake.device(chosen);
  const since = (mark: number) => fake.transcript.slice(mark);
  const outputs = (mark = 0) => since(mark).filter((item) => item.kind === "output").map((item) => item.bytes);
  return { fake, adapter, events, device, since, outputs, states: () => events.map((event) => event.state) };
}

async function connected(options: Setup = {}) {
  const context = await setup(options);
  await context.adapter.connect(context.device);
  return context;
}

async function streaming(options: Setup = {}) {
  const context = await connected(options);
  const begun = await context.fake.clock.run(context.adapter.beginStream());
  expect(begun.ok).toBe(true);
  return { ...context, start: context.fake.clock.now(), mark: context.fake.transcript.length };
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe("WIN60 HE packets", () => {
  it("builds the mode switches and the keep-alive", () => {
    expect(Array.from(win60ModePacket(true))).toEqual(MODE_ON);
    expect(Array.from(win60ModePacket(false))).toEqual(MODE_OFF);
    expect(Array.from(win60KeepAlivePacket())).toEqual(KEEP_ALIVE);
  });

  it("cuts a frame into eight packets of 54 bytes and a last one of 18", () => {
    const frame = frameOf(3);
    const packets = win60FramePackets(frame).map((packet) => Array.from(packet));
    expect(packets).toEqual([0, 1, 2, 3, 4, 5, 6, 7].map((index) => framePacket(frame, index)));
    const last = packets[7] ?? [];
    expect(last.slice(0, 5)).toEqual([0x0f, 0x00, 0x00, 0x07, 18]);
    expect(last.slice(5, 23)).toEqual(Array.from(frame.slice(378, 396)));
    expect(last.slice(23)).toEqual(new Array(40).fill(0));
  });

  it.each([395, 397, 0])("refuses a frame of %i bytes", (length) => {
    expect(() => win60FramePackets(frameOf(0, length))).toThrow("Khung màu cần đủ 132 ô LED.");
  });
});

describe("WIN60 HE connect", () => {
  it("opens the device, reads the lighting and announces each step", async () => {
    const { adapter, device, fake, events } = await setup();
    await adapter.connect(device);
    expect(fake.kinds()).toEqual(["open", "output"]);
    expect(fake.packets()[0]).toMatchObject({ reportId: 1, bytes: LIGHTING_READ });
    expect(events).toEqual([
      { state: "choosing", connected: false },
      { state: "opening", connected: false },
      { state: "connected", connected: true },
    ]);
    expect(adapter.connected).toBe(true);
    expect(Array.from(await adapter.readLighting())).toEqual(LIGHTING_PAYLOAD);
    // Connected already: nothing happens.
    await adapter.connect(device);
    expect(events).toHaveLength(3);
  });

  it("asks the facade for a device when given none", async () => {
    const { adapter, fake } = await setup();
    const request = vi.spyOn(fake.hid, "requestDevice");
    await adapter.connect();
    expect(request).toHaveBeenCalledWith({
      filters: [{ vendorId: 0x2e3c, productId: 0xc365, usagePage: 0xff1b, usage: 0x0091 }],
    });
    expect(adapter.connected).toBe(true);
  });

  it.each([
    ["the user declines the chooser", "declines"],
    ["the device is another WIN68 board", "win68"],
  ])("fails when %s, without opening anything", async (_name, how) => {
    const context = await setup({ entry: entry({ productName: "AULA WIN68 HE Ultra" }) });
    if (how === "declines") context.fake.choice = null;
    const result = await outcome(how === "declines" ? context.adapter.connect() : context.adapter.connect(context.device));
    expect(result).toMatchObject({ ok: false, message: "Bạn chưa chọn bàn phím WIN 60 HE tương thích." });
    expect(context.fake.kinds()).toEqual([]);
    expect(context.events).toEqual([
      { state: "choosing", connected: false },
      { state: "disconnected", connected: false, error: "Bạn chưa chọn bàn phím WIN 60 HE tương thích." },
    ]);
  });

  it.each([
    ["no answer", () => undefined],
    ["a lighting reply of 16 bytes", () => ({ input: [{ bytes: LIGHTING_REPLY.slice(0, 16) }] })],
    ["a lighting reply with byte 4 below 12", () => ({ input: [{ bytes: body({ 0: 0x07, 1: 0x01, 4: 11 }) }] })],
    ["a status report", () => ({ input: [{ bytes: STATUS_OFF }] })],
  ])("gives up after 1600 ms on %s and closes the device", async (_name, answer) => {
    const silent = "Bàn phím chưa phản hồi. Hãy thoát bản EXE và driver RGB khác rồi thử lại.";
    const { adapter, device, fake, events } = await setup({ entry: SHORT_REPORTS_ENTRY, script: answer });
    expect(await settledAt(fake.clock, adapter.connect(device), 1600)).toMatchObject({ ok: false, message: silent });
    expect(fake.kinds()).toEqual(["open", "output", "close"]);
    expect(device.opened).toBe(false);
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false, error: silent });
    expect(adapter.connected).toBe(false);
  });

  it("refuses while connecting, without a device service and after dispose", async () => {
    const { adapter, device, fake } = await setup({ script: () => undefined });
    const first = outcome(adapter.connect(device));
    await expect(adapter.connect(device)).rejects.toThrow("Đang kết nối bàn phím.");
    await fake.clock.advance(1600);
    await first;

    await expect(new Win60HeAdapter(null).connect(device)).rejects.toThrow(
      "Hãy dùng Chrome hoặc Edge trên máy tính để kết nối USB.",
    );

    await adapter.dispose();
    await expect(adapter.connect(device)).rejects.toThrow("Connection has been closed.");
  });

  it("fails with the unplugged text when the keyboard goes away while it is asked", async () => {
    const { adapter, device, fake, events } = await setup({ script: () => undefined });
    const result = outcome(adapter.connect(device));
    await fake.clock.settle();
    fake.unplug(null);
    expect(await result).toMatchObject({ ok: false, message: "Bàn phím đã ngắt kết nối." });
    expect(events.slice(-2)).toEqual([
      { state: "disconnected", connected: false, error: "Bàn phím đã ngắt USB. Hãy cắm cáp và kết nối lại." },
      { state: "disconnected", connected: false, error: "Bàn phím đã ngắt kết nối." },
    ]);
  });

  it("never announces connected when disconnected before the keyboard answered", async () => {
    await expectDisconnectEndsConnect(await setup({ script: () => undefined }), "Đã ngắt kết nối.");
  });
});

describe("WIN60 HE streaming", () => {
  it("switches software lighting on, waits 50 ms and then streams", async () => {
    const { adapter, fake, events } = await connected();
    const mark = fake.transcript.length;
    const first = adapter.beginStream();
    const second = adapter.beginStream();
    expect(second).toBe(first);
    await fake.clock.advance(49);
    expect(adapter.streaming).toBe(false);
    await fake.clock.advance(1);
    await first;
    expect(adapter.streaming).toBe(true);
    expect(events.at(-1)).toEqual({ state: "streaming", connected: true });
    expect(fake.transcript.slice(mark).map((item) => item.bytes)).toEqual([MODE_ON]);
    // Streaming already: nothing is sent.
    await adapter.beginStream();
    expect(fake.transcript).toHaveLength(mark + 1);
  });

  it("refuses to begin before a connect", async () => {
    const { adapter } = await setup();
    await expect(adapter.beginStream()).rejects.toThrow("Hãy kết nối bàn phím trước.");
  });

  it("sends a frame as eight packets, each followed by a 2 ms wait, in one paced call", async () => {
    const { adapter, fake, since, mark } = await streaming();
    const frame = frameOf(11);
    const sentAt = fake.clock.now();
    adapter.pushFrame(frame);
    frame.fill(0xff); // the adapter keeps its own copy
    await fake.clock.advance(20);
    const packets = since(mark);
    expect(packets.map((item) => item.bytes)).toEqual([0, 1, 2, 3, 4, 5, 6, 7].map((i) => framePacket(frameOf(11), i)));
    expect(packets.map((item) => item.time - sentAt)).toEqual([0, 2, 4, 6, 8, 10, 12, 14]);
    expect(packets.every((item) => item.kind === "output" && item.reportId === 1)).toBe(true);
    expect(fake.coreWaits.map((wait) => [wait.time - sentAt, wait.ms])).toEqual(
      [0, 2, 4, 6, 8, 10, 12, 14].map((time) => [time, 2]),
    );
    // The core paces the frame: the page makes no waits of its own and needs no pacer.
    expect(fake.pacers).toEqual([]);
  });

  it("sends only the newest of the frames pushed while one is being written", async () => {
    const { adapter, fake, outputs, mark } = await streaming();
    adapter.pushFrame(frameOf(1));
    await fake.clock.advance(5);
    adapter.pushFrame(frameOf(2));
    adapter.pushFrame(frameOf(3));
    await fake.clock.advance(40);
    const sent = outputs(mark);
    expect(sent).toHaveLength(16);
    expect(sent.slice(8)).toEqual([0, 1, 2, 3, 4, 5, 6, 7].map((i) => framePacket(frameOf(3), i)));
  });

  it("throws on a frame of the wrong size and streams the next good one", async () => {
    const { adapter, fake, outputs, mark } = await streaming();
    expect(() => adapter.pushFrame(frameOf(0, 395))).toThrow("Khung RGB không hợp lệ.");
    expect(() => adapter.pushFrame(frameOf(0, 397))).toThrow("Khung RGB không hợp lệ.");
    adapter.pushFrame(frameOf(5));
    await fake.clock.advance(20);
    expect(outputs(mark)).toEqual([0, 1, 2, 3, 4, 5, 6, 7].map((i) => framePacket(frameOf(5), i)));
  });

  it("ignores frames before streaming, during a stop and after it", async () => {
    const { adapter, fake, outputs } = await connected();
    adapter.pushFrame(frameOf(1));
    await fake.clock.run(adapter.beginStream());
    const mark = fake.transcript.length;
    const stopped = adapter.stop();
    adapter.pushFrame(frameOf(2));
    await stopped;
    adapter.pushFrame(frameOf(3));
    await fake.clock.advance(100);
    expect(outputs(mark)).toEqual([MODE_OFF]);
  });

  it("sends a keep-alive in front of a frame once a second, and nothing while no frames come", async () => {
    // The keep-alive runs on the monotonic clock: a wall clock going backwards changes nothing.
    let wall = 1_700_000_000_000;
    vi.spyOn(Date, "now").mockImplementation(() => (wall -= 10_000));
    const { adapter, fake, since, start, mark } = await streaming();

    await fake.clock.advance(3000);
    expect(since(mark)).toEqual([]);

    const pushedAt = fake.clock.now();
    for (let frame = 0; frame <= 42; frame++) {
      adapter.pushFrame(frameOf(frame));
      await fake.clock.advance(50);
    }
    const sent = since(mark);
    const keepAlives = sent.flatMap((item, index) => (item.bytes[0] === 0x01 ? [index] : []));
    // Streaming began 3 s before the first frame: it carries the first keep-alive, and the
    // next ones go with the first frame at least 1000 ms later.
    expect(keepAlives.map((index) => sent[index]?.time)).toEqual([pushedAt, pushedAt + 1000, pushedAt + 2000]);
    for (const index of keepAlives) {
      expect(sent[index]?.bytes).toEqual(KEEP_ALIVE);
      expect(sent[index + 1]?.bytes.slice(0, 5)).toEqual([0x0f, 0x00, 0x00, 0x00, 54]);
    }
    expect(sent).toHaveLength(43 * 8 + 3);
    expect(start).toBeLessThan(pushedAt);

    const after = fake.transcript.length;
    await fake.clock.advance(5000);
    expect(since(after)).toEqual([]);
  });

  it.each([
    [999, []],
    [1000, [1000]],
  ])("with a frame %i ms after streaming began, sends keep-alives at %j", async (pushAt, expected) => {
    const { adapter, fake, since, start, mark } = await streaming();
    await fake.clock.advance(pushAt);
    adapter.pushFrame(frameOf(1));
    await fake.clock.advance(20);
    const keepAlives = since(mark).filter((item) => item.bytes[0] === 0x01);
    expect(keepAlives.map((item) => item.time - start)).toEqual(expected);
  });
});

describe("WIN60 HE status reports", () => {
  const status = (changes: Record<number, number>, length = 63) => {
    const report = STATUS_OFF.slice();
    for (const [index, value] of Object.entries(changes)) report[Number(index)] = value;
    return report.slice(0, length);
  };

  it.each([
    ["software lighting off (byte 21 = 0)", 1, status({})],
    ["a longer payload (byte 4 = 40)", 1, status({ 4: 40 })],
    ["software lighting on (byte 21 = 1)", 0, status({ 21: 1 })],
    ["a payload below 17 bytes (byte 4 = 16)", 0, status({ 4: 16 })],
    ["another command (byte 0 = 2)", 0, status({ 0: 0x02 })],
    ["a report of 21 bytes", 0, status({}, 21)],
  ])("%s while streaming: %i mode switch before the next frame", async (_name, switches, report) => {
    const { adapter, fake, outputs, mark } = await streaming({ entry: SHORT_REPORTS_ENTRY });
    fake.input(1, report);
    adapter.pushFrame(frameOf(1));
    await fake.clock.advance(20);
    adapter.pushFrame(frameOf(2));
    await fake.clock.advance(20);
    const sent = outputs(mark);
    expect(sent.slice(0, switches)).toEqual(new Array(switches).fill(MODE_ON));
    expect(sent.slice(switches)).toEqual([
      ...[0, 1, 2, 3, 4, 5, 6, 7].map((i) => framePacket(frameOf(1), i)),
      ...[0, 1, 2, 3, 4, 5, 6, 7].map((i) => framePacket(frameOf(2), i)),
    ]);
  });

  it("ignores a status report while not streaming", async () => {
    const { adapter, fake, outputs } = await connected();
    const mark = fake.transcript.length;
    fake.input(1, STATUS_OFF);
    await fake.clock.run(adapter.beginStream());
    adapter.pushFrame(frameOf(1));
    await fake.clock.advance(20);
    expect(outputs(mark).filter((bytes) => bytes[0] === 0x17)).toEqual([MODE_ON]);
  });

  it("sends the mode switch after a due keep-alive, once for several reports", async () => {
    const { adapter, fake, outputs, mark } = await streaming();
    await fake.clock.advance(1000);
    fake.input(1, STATUS_OFF);
    fake.input(1, STATUS_OFF);
    adapter.pushFrame(frameOf(1));
    await fake.clock.advance(20);
    expect(outputs(mark).slice(0, 3)).toEqual([KEEP_ALIVE, MODE_ON, framePacket(frameOf(1), 0)]);
    expect(outputs(mark)).toHaveLength(10);
  });
});

describe("WIN60 HE stop", () => {
  it("lets the frame in hand finish, then switches software lighting off once", async () => {
    const { adapter, fake, since, mark, states } = await streaming();
    const pushedAt = fake.clock.now();
    adapter.pushFrame(frameOf(1));
    await fake.clock.advance(5);
    adapter.pushFrame(frameOf(2));
    const first = adapter.stop();
    expect(adapter.stop()).toBe(first);
    const result = await fake.clock.run(first);
    expect(result.ok).toBe(true);
    const sent = since(mark);
    expect(sent.map((item) => item.bytes)).toEqual([
      ...[0, 1, 2, 3, 4, 5, 6, 7].map((i) => framePacket(frameOf(1), i)),
      MODE_OFF,
    ]);
    expect(sent.at(-1)?.time).toBe(pushedAt + 16);
    expect(states().slice(-2)).toEqual(["releasing", "connected"]);
    expect(adapter.streaming).toBe(false);
  });

  it("sends nothing when not streaming", async () => {
    const { adapter, fake, events } = await connected();
    const mark = fake.transcript.length;
    await adapter.stop();
    expect(fake.transcript.slice(mark)).toEqual([]);
    expect(events.at(-1)).toEqual({ state: "connected", connected: true });
  });

  it("refuses to begin while a stop runs", async () => {
    const { adapter, fake } = await streaming();
    adapter.pushFrame(frameOf(1));
    const stopped = adapter.stop();
    await expect(adapter.beginStream()).rejects.toThrow("Đang dừng đèn. Hãy thử lại sau một lát.");
    await fake.clock.run(stopped);
  });

  it("waits for a start in progress, then releases", async () => {
    const { adapter, fake, outputs, states } = await connected();
    const mark = fake.transcript.length;
    const begun = outcome(adapter.beginStream());
    const stopped = adapter.stop();
    await fake.clock.run(stopped);
    expect((await begun).ok).toBe(true);
    expect(outputs(mark)).toEqual([MODE_ON, MODE_OFF]);
    expect(states().slice(-3)).toEqual(["streaming", "releasing", "connected"]);
  });
});

describe("WIN60 HE failures", () => {
  const failOn =
    (test: (bytes: number[]) => boolean, code: string, ends?: ScriptReply["ends"]) => (packet: TranscriptEntry) =>
      test(packet.bytes) ? { fail: code, ...(ends ? { ends } : {}) } : keyboard(packet);

  // A failed write ends the core's session too; its last event may arrive before the write's
  // answer, and the announcement still names the code.
  it.each([
    ["the answer alone", undefined],
    ["the session's last event before the answer", "before-answer" as const],
    ["the session's last event after the answer", "after-answer" as const],
  ])("ends the stream at the keyboard's first failed write and sends nothing more: %s", async (_name, ends) => {
    const { adapter, fake, since, mark, events } = await streaming({
      script: failOn((bytes) => bytes[0] === 0x0f && bytes[3] === 3, "HID_IO", ends),
    });
    adapter.pushFrame(frameOf(1));
    // Without the core's last event the facade waits a while for it before it ends the session.
    await fake.clock.advance(50 + SESSION_END_WAIT_MS);
    expect(since(mark).map((item) => item.kind)).toEqual(["output", "output", "output", "output", "close"]);
    expect(events.filter((event) => event.state === "disconnected")).toEqual([
      { state: "disconnected", connected: false, error: "HID_IO" },
    ]);
    expect(adapter.streaming).toBe(false);
    expect(adapter.connected).toBe(false);
  });

  it.each([
    {
      operation: "a start",
      code: "HID_WRITE_TIMEOUT",
      failing: (bytes: number[]) => bytes[0] === 0x17 && bytes[5] === 1,
      act: (adapter: Win60HeAdapter) => adapter.beginStream(),
      stream: false,
      events: [{ state: "disconnected", connected: false, error: "HID_WRITE_TIMEOUT" }],
    },
    {
      operation: "a stop",
      code: "HID_IO",
      failing: (bytes: number[]) => bytes[0] === 0x17 && bytes[5] === 0,
      act: (adapter: Win60HeAdapter) => adapter.stop(),
      stream: true,
      events: [
        { state: "releasing", connected: true },
        { state: "disconnected", connected: false, error: "HID_IO" },
        { state: "disconnected", connected: false },
      ],
    },
  ])("fails $operation with the facade's code after announcing it", async ({ code, failing, act, stream, events }) => {
    const context = stream ? await streaming({ script: failOn(failing, code) }) : await connected({ script: failOn(failing, code) });
    const before = context.events.length;
    const result = await context.fake.clock.run(act(context.adapter));
    expect(result).toMatchObject({ ok: false, message: code });
    expect(context.events.slice(before)).toEqual(events);
    expect(context.adapter.streaming).toBe(false);
  });

  it("fails a start when the keyboard is unplugged during the 50 ms after the mode switch", async () => {
    const { adapter, fake, events } = await connected();
    const begun = outcome(adapter.beginStream());
    await fake.clock.advance(20);
    fake.unplug(null);
    await fake.clock.advance(30);
    expect(await begun).toMatchObject({ ok: false, message: "Bàn phím đã ngắt USB." });
    expect(events.at(-1)).toEqual({
      state: "disconnected",
      connected: false,
      error: "Bàn phím đã ngắt USB. Hãy cắm cáp và kết nối lại.",
    });
    expect(adapter.streaming).toBe(false);
  });

  // Mid-frame, the frame's own call is in flight and fails on the next report: its code names
  // the end unless the core named one.
  it.each([
    ["with the core's code, mid-frame", "HID_IO", "HID_IO", 5, 3],
    ["without a reason, between frames", null, "Bàn phím đã ngắt USB. Hãy cắm cáp và kết nối lại.", 20, 8],
    ["without a reason, mid-frame", null, "HID_IO", 5, 3],
  ])("reports an unplugged keyboard %s and sends nothing more", async (_name, code, text, unplugAt, sent) => {
    const { adapter, fake, since, mark, events } = await streaming();
    adapter.pushFrame(frameOf(1));
    await fake.clock.advance(unplugAt);
    fake.unplug(code);
    await fake.clock.advance(50);
    adapter.pushFrame(frameOf(2));
    await fake.clock.advance(50);
    expect(since(mark).filter((item) => item.kind === "output")).toHaveLength(sent);
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false, error: text });
    expect(events.filter((event) => event.state === "disconnected")).toHaveLength(1);
  });
});

describe("WIN60 HE disconnect and dispose", () => {
  it("stops, closes the device and announces disconnected", async () => {
    const { adapter, fake, outputs, mark, states, device } = await streaming();
    await fake.clock.run(adapter.disconnect());
    expect(outputs(mark)).toEqual([MODE_OFF]);
    expect(fake.transcript.at(-1)?.kind).toBe("close");
    expect(device.opened).toBe(false);
    expect(states().slice(-3)).toEqual(["releasing", "connected", "disconnected"]);
    expect(adapter.connected).toBe(false);
  });

  it("tells no listener after dispose and refuses to connect again", async () => {
    const { adapter, fake, events, device, outputs, mark } = await streaming();
    const heard = events.length;
    await fake.clock.run(adapter.dispose());
    expect(outputs(mark)).toEqual([MODE_OFF]);
    expect(events).toHaveLength(heard);
    expect(device.opened).toBe(false);
    await expect(adapter.connect(device)).rejects.toThrow("Connection has been closed.");
  });
});

describe("WIN60 HE exclusive hardware operations", () => {
  it("stops streaming, runs the operation on the open device and returns its result", async () => {
    const { adapter, fake, outputs, mark, states } = await streaming();
    let release!: () => void;
    const seen: DesktopHidDevice[] = [];
    const operation = adapter.withHardware(async (device) => {
      seen.push(device);
      await new Promise<void>((resolve) => (release = resolve));
      return "saved";
    });
    await fake.clock.advance(1);
    expect(states().at(-1)).toBe("configuring");
    expect(adapter.connected).toBe(true);
    await expect(adapter.beginStream()).rejects.toThrow("Đang đọc hoặc lưu đèn. Hãy đợi hoàn tất.");
    await expect(adapter.withHardware(async () => 1)).rejects.toThrow("Đang đọc hoặc lưu đèn. Hãy đợi hoàn tất.");
    release();
    expect(await operation).toBe("saved");
    expect(seen).toHaveLength(1);
    expect(seen[0]?.opened).toBe(true);
    expect(outputs(mark)).toEqual([MODE_OFF]);
    expect(states().slice(-4)).toEqual(["releasing", "connected", "configuring", "connected"]);
  });

  it("refuses without a connected keyboard", async () => {
    const { adapter } = await setup();
    await expect(adapter.withHardware(async () => 1)).rejects.toThrow("Hãy kết nối bàn phím trước.");
  });
});
