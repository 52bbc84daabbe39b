import { describe, expect, it } from "vitest";
import type { HidDeviceEntry } from "../../../device/hidTypes";
import { KeyboardConnection } from "../../connection/keyboardConnection";
import * as models from "../../models";
import { FakeHid, hidCollection, hidReport, type ScriptReply, type TranscriptEntry } from "../../testing/fakeHid";
import { expectDisconnectEndsConnect } from "../../testing/adapterChecks";
import { outcome, settledAt } from "../../testing/virtualClock";
import type { AdapterEvent } from "../types";
import {
  INFORMATION_READ,
  Mad60Adapter,
  Mad60OriginalAdapter,
  Mad60V2Adapter,
  PROTOCOL_READ,
  colourReadPacket,
  informationWritePacket,
  mad60ColourWrites,
} from ".";

const ADVICE = "Nếu đèn chưa trở lại, rút/cắm cáp USB để nạp cấu hình đã lưu.";
const SILENT = "MAD60 chưa phản hồi. Hãy đóng FGG HUB và driver RGB khác rồi kết nối lại.";
const RECREATE = "Hãy tạo lại kết nối MAD60.";

// 32 zero bytes with the given ones in front, as the packet table writes them.
function body(...head: number[]): number[] {
  return [...head, ...new Array<number>(32 - head.length).fill(0)];
}

const BLOCKS = [0, 1, 2, 3, 4].flatMap((row) => [0, 7].map((column) => [row, column] as const));

function colourWrite(frame: ArrayLike<number>, row: number, column: number): number[] {
  const packet = body(0x07, 0x42, row, column, 0x07);
  for (let k = 0; k < 21; k++) packet[5 + k] = frame[3 * (14 * row + column) + k] ?? -1;
  return packet;
}

function frameOf(seed: number, length = 210): Uint8Array {
  return Uint8Array.from({ length }, (_, i) => (i * 13 + seed) % 256);
}

// The keyboard's stored lighting: a built-in effect, and colours that differ from slot to slot.
const STORED_INFORMATION = body(0x08, 0x41, 0x04, 0x02, 0x00, 0xff, 0xb4, 0x6e, 0x80, 0x01, 0x33);
const STORED_COLOURS = Uint8Array.from({ length: 210 }, (_, i) => (i * 5 + 1) % 256);

// A MAD60 HE from the device's side: echoes every packet it knows, keeps its information and
// colours, and shows software lighting while the information is in the live form.
class Keyboard {
  protocol = [0x00, 0x09];
  information = STORED_INFORMATION.slice();
  colours = Uint8Array.from(STORED_COLOURS);
  // Answers nothing once set.
  silent = false;

  get live(): boolean {
    return this.information[2] === 0x01 && this.information[8] === 0xc8;
  }

  answer = (packet: TranscriptEntry): ScriptReply | void => {
    const bytes = packet.bytes;
    if (packet.kind !== "output" || packet.reportId !== 0 || bytes.length !== 32 || this.silent) return;
    const [command, what, row = 0, column = 0] = bytes;
    const at = 3 * (14 * row + column);
    if (command === 0x01) return this.reply(body(0x01, ...this.protocol));
    if (command === 0x08 && what === 0x41) return this.reply(this.information.slice());
    if (command === 0x08 && what === 0x45) return this.reply([...bytes.slice(0, 5), ...this.colours.slice(at, at + 21), ...new Array(6).fill(0)]);
    if (command === 0x07 && what === 0x42) this.colours.set(bytes.slice(5, 26), at);
    if (command === 0x07 && what === 0x41) this.information = [0x08, 0x41, ...bytes.slice(2)];
    return this.reply(bytes.slice());
  };

  private reply(bytes: number[]): ScriptReply {
    return { input: [{ bytes }] };
  }
}

const MAD60_INTERFACE = hidCollection(0xff60, 0x0061, {
  inputReports: [hidReport(0, 32), hidReport(0, 31)],
  outputReports: [hidReport(0, 32)],
});

function entry(productId = 0x1120): HidDeviceEntry {
  return {
    id: `000000000373b${productId.toString(16)}`,
    productName: "MADLIONS MAD60 HE",
    vendorId: 0x373b,
    productId,
    collections: [MAD60_INTERFACE],
  };
}

interface Setup {
  productId?: number;
  keyboard?: Keyboard;
  // Replaces the keyboard's answer to the packets it picks.
  script?: (packet: TranscriptEntry, keyboard: Keyboard) => ScriptReply | void | "keyboard";
  make?: (fake: FakeHid) => Mad60Adapter;
}

async function setup(options: Setup = {}) {
  const chosen = entry(options.productId);
  const fake = new FakeHid([chosen]);
  const keyboard = options.keyboard ?? new Keyboard();
  fake.script = (packet) => {
    const scripted = options.script?.(packet, keyboard) ?? "keyboard";
    return scripted === "keyboard" ? keyboard.answer(packet) : scripted;
  };
  const adapter =
    options.make?.(fake) ?? new Mad60V2Adapter(fake.hid, { clock: fake.clock, createPacer: fake.createPacer });
  const events: AdapterEvent[] = [];
  adapter.subscribe((event) => events.push(event));
  const device = await fake.device(chosen);
  const since = (mark: number) => fake.transcript.slice(mark);
  const outputs = (mark = 0) => since(mark).filter((item) => item.kind === "output").map((item) => item.bytes);
  // Every wait in front of a packet: the page's on its pacer, and those the core keeps between
  // the packets of a frame.
  const waitsSince = (time: number) =>
    [...fake.pacerWaits, ...fake.coreWaits]
      .filter((wait) => wait.time >= time && wait.ms > 0)
      .sort((a, b) => a.time - b.time);
  return { fake, keyboard, adapter, events, device, since, outputs, waitsSince, states: () => events.map((e) => e.state) };
}

async function connected(options: Setup = {}) {
  const context = await setup(options);
  const result = await context.fake.clock.run(context.adapter.connect(context.device));
  expect(result).toEqual({ ok: true, value: undefined });
  return context;
}

async function streaming(options: Setup = {}) {
  const context = await connected(options);
  const begun = await context.fake.clock.run(context.adapter.beginStream());
  expect(begun.ok).toBe(true);
  return { ...context, mark: context.fake.transcript.length };
}

const SAVE_SEQUENCE = [
  body(0x08, 0x41),
  ...BLOCKS.map(([row, column]) => body(0x08, 0x45, row, column, 0x07)),
];

const LIVE_INFORMATION = (() => {
  const live = STORED_INFORMATION.slice();
  live[0] = 0x07;
  live[2] = 0x01;
  live[8] = 0xc8;
  return live;
})();

const RESTORE_INFORMATION = [0x07, ...STORED_INFORMATION.slice(1)];

describe("MAD60 HE packets", () => {
  it("builds the requests of the packet table", () => {
    expect(Array.from(PROTOCOL_READ)).toEqual(body(0x01));
    expect(Array.from(INFORMATION_READ)).toEqual(body(0x08, 0x41));
    expect(BLOCKS.map(([row, column]) => Array.from(colourReadPacket({ row, column })))).toEqual(SAVE_SEQUENCE.slice(1));
  });

  it("cuts a frame into ten colour writes of seven LEDs, in block order", () => {
    const frame = frameOf(7);
    const writes = mad60ColourWrites(frame).map((packet) => Array.from(packet));
    expect(writes).toEqual(BLOCKS.map(([row, column]) => colourWrite(frame, row, column)));
    // Block (2,7) covers slots 35..41: frame bytes 105..125.
    expect(writes[5]?.slice(0, 5)).toEqual([0x07, 0x42, 0x02, 0x07, 0x07]);
    expect(writes[5]?.slice(5, 26)).toEqual(Array.from(frame.slice(105, 126)));
    expect(writes[5]?.slice(26)).toEqual([0, 0, 0, 0, 0, 0]);
  });

  it("changes only bytes 0, 2 and 8 in the live information write, and only byte 0 in the restore", () => {
    const information = Uint8Array.from(STORED_INFORMATION);
    expect(Array.from(informationWritePacket(information, "live"))).toEqual(LIVE_INFORMATION);
    expect(Array.from(informationWritePacket(information, "restore"))).toEqual(RESTORE_INFORMATION);
    expect(Array.from(information)).toEqual(STORED_INFORMATION);
  });

  it.each([
    ["a frame of 209 bytes", () => mad60ColourWrites(frameOf(0, 209)), "Khung RGB MAD60 cần đủ 70 ô LED."],
    ["a frame of 211 bytes", () => mad60ColourWrites(frameOf(0, 211)), "Khung RGB MAD60 cần đủ 70 ô LED."],
    ["31 bytes of information", () => informationWritePacket(Uint8Array.from(STORED_INFORMATION.slice(0, 31)), "live"), "Thông tin đèn MAD60 không hợp lệ."],
    ["information not from an information read", () => informationWritePacket(Uint8Array.from(body(0x08, 0x45)), "restore"), "Thông tin đèn MAD60 không hợp lệ."],
  ])("refuses %s", (_name, build, text) => {
    expect(build).toThrow(text);
  });
});

describe("MAD60 HE connect", () => {
  it("checks the protocol, reads the information behind a 2 ms wait and announces each step", async () => {
    const { adapter, device, fake, events } = await setup();
    const start = fake.clock.now();
    const result = await fake.clock.run(adapter.connect(device));
    expect(result.ok).toBe(true);
    expect(fake.kinds()).toEqual(["open", "output", "output"]);
    expect(fake.packets().map((item) => [item.reportId, item.time - start, item.bytes])).toEqual([
      [0, 0, body(0x01)],
      [0, 2, body(0x08, 0x41)],
    ]);
    expect(fake.pacerWaits.map((wait) => [wait.time - start, wait.ms])).toEqual([[0, 2]]);
    expect(events).toEqual([
      { state: "opening", connected: false },
      { state: "connected", connected: true },
    ]);
    // Connected already: nothing happens.
    await adapter.connect(device);
    expect(events).toHaveLength(2);
    expect(fake.transcript).toHaveLength(3);
  });

  it.each([
    ["v2", 0x1120, true, ""],
    ["v2", 0x105d, false, "V2 (373B:1120)"],
    ["original", 0x105d, true, ""],
    ["original", 0x1054, true, ""],
    ["original", 0x1120, false, "thường (373B:105D / 373B:1054)"],
  ] as const)("an adapter of variant %s given 373B:%s connects: %s", async (variant, productId, accepts, ids) => {
    const { adapter, device, fake, events } = await setup({
      productId,
      make: (fake) => new Mad60Adapter(fake.hid, variant, { clock: fake.clock, createPacer: fake.createPacer }),
    });
    const result = await fake.clock.run(adapter.connect(device));
    if (accepts) {
      expect(result.ok).toBe(true);
      return;
    }
    expect(result).toMatchObject({ ok: false, message: `Chưa xác định được MAD60 HE ${ids}.` });
    expect(fake.transcript).toEqual([]);
    expect(events).toEqual([]);
  });

  it("fails a keyboard on protocol 00 0A with the protocol text, closes it and stays ended", async () => {
    const keyboard = new Keyboard();
    keyboard.protocol = [0x00, 0x0a];
    const { adapter, device, fake, events } = await setup({ keyboard });
    const text = "Firmware MAD60 dùng giao thức 10; hiện chỉ hỗ trợ giao thức 9.";
    expect(await fake.clock.run(adapter.connect(device))).toMatchObject({ ok: false, message: text });
    expect(fake.kinds()).toEqual(["open", "output", "close"]);
    expect(device.opened).toBe(false);
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false, error: `${text} ${ADVICE}` });
    expect(fake.pacers.every((pacer) => pacer.closed)).toBe(true);
    keyboard.protocol = [0x00, 0x09];
    await expect(adapter.connect(device)).rejects.toThrow(RECREATE);
  });

  it("gives up on a silent keyboard after 1600 ms, not before, and closes the device", async () => {
    const { adapter, device, fake, events, keyboard } = await setup();
    keyboard.silent = true;
    expect(await settledAt(fake.clock, adapter.connect(device), 1600)).toMatchObject({ ok: false, message: SILENT });
    expect(fake.kinds()).toEqual(["open", "output", "close"]);
    expect(device.opened).toBe(false);
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false, error: `${SILENT} ${ADVICE}` });
    expect(fake.clock.pendingTimers).toBe(0);
  });

  it("fails when the open does not complete within 1600 ms, and closes a late open again", async () => {
    const { adapter, device, fake, events } = await setup();
    const open = device.open.bind(device);
    device.open = () => new Promise<void>((resolve) => fake.clock.setTimeout(() => void open().then(resolve), 2000));
    const text = "Chưa mở được MAD60. Hãy đóng driver khác.";
    const result = outcome(adapter.connect(device));
    await fake.clock.advance(1600);
    expect(await result).toMatchObject({ ok: false, message: text });
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false, error: `${text} ${ADVICE}` });
    await fake.clock.advance(500);
    expect(fake.kinds()).toEqual(["open", "close"]);
    expect(device.opened).toBe(false);
  });

  it("a disconnect during connect ends it without announcing connected", async () => {
    const context = await setup();
    context.keyboard.silent = true;
    await expectDisconnectEndsConnect(context, "Đã đóng kết nối MAD60.");
  });
});

describe("MAD60 HE streaming", () => {
  it("saves the information and the 70 colours, then writes the live information", async () => {
    const { adapter, fake, keyboard, states, waitsSince } = await connected();
    const mark = fake.transcript.length;
    const start = fake.clock.now();
    const first = adapter.beginStream();
    expect(adapter.beginStream()).toBe(first);
    expect(await fake.clock.run(first)).toEqual({ ok: true, value: undefined });
    const sent = fake.transcript.slice(mark);
    expect(sent.map((item) => item.bytes)).toEqual([...SAVE_SEQUENCE, LIVE_INFORMATION]);
    // No wait in front of the information read; one of 2 ms in front of every other packet.
    expect(sent.map((item) => item.time - start)).toEqual([0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22]);
    expect(waitsSince(start).map((wait) => wait.ms)).toEqual(new Array(11).fill(2));
    expect(states().slice(-2)).toEqual(["configuring", "streaming"]);
    expect(adapter.streaming).toBe(true);
    expect(keyboard.live).toBe(true);
    // Streaming already: nothing is sent.
    await adapter.beginStream();
    expect(fake.transcript).toHaveLength(mark + 12);
  });

  it("refuses to begin before a connect", async () => {
    const { adapter } = await setup();
    await expect(adapter.beginStream()).rejects.toThrow("Hãy kết nối MAD60 trước khi phát.");
  });

  it("sends a frame as ten colour writes, each behind a 2 ms wait and after the echo of the one before", async () => {
    const { adapter, fake, since, mark, keyboard, waitsSince } = await streaming();
    const frame = frameOf(3);
    const pushedAt = fake.clock.now();
    adapter.pushFrame(frame);
    frame.fill(0xff); // the adapter keeps its own copy
    await fake.clock.advance(40);
    const sent = since(mark);
    expect(sent.map((item) => item.bytes)).toEqual(BLOCKS.map(([row, column]) => colourWrite(frameOf(3), row, column)));
    expect(sent.map((item) => item.time - pushedAt)).toEqual([2, 4, 6, 8, 10, 12, 14, 16, 18, 20]);
    expect(sent.every((item) => item.kind === "output" && item.reportId === 0)).toBe(true);
    expect(waitsSince(pushedAt).map((wait) => [wait.time - pushedAt, wait.ms])).toEqual(
      [0, 2, 4, 6, 8, 10, 12, 14, 16, 18].map((time) => [time, 2]),
    );
    expect(Array.from(keyboard.colours)).toEqual(Array.from(frameOf(3)));
  });

  it("waits for each write's own echo: another block's echo is ignored", async () => {
    const { adapter, fake, since, mark, events } = await streaming({
      script: (packet, keyboard) => {
        if (packet.bytes[0] !== 0x07 || packet.bytes[1] !== 0x42 || packet.bytes[2] !== 1 || packet.bytes[3] !== 0) {
          return "keyboard";
        }
        const other = packet.bytes.slice();
        other[3] = 7;
        const own = keyboard.answer(packet)?.input?.[0]?.bytes ?? [];
        return { input: [{ bytes: other }, { bytes: own, after: 30 }] };
      },
    });
    const pushedAt = fake.clock.now();
    adapter.pushFrame(frameOf(1));
    await fake.clock.advance(100);
    const sent = since(mark);
    expect(sent).toHaveLength(10);
    // Block (1,0) is the third write; the fourth goes only after its own echo, 30 ms later.
    expect(sent.map((item) => item.time - pushedAt)).toEqual([2, 4, 6, 38, 40, 42, 44, 46, 48, 50]);
    expect(events.at(-1)?.state).toBe("streaming");
  });

  it("sends only the newest of the frames pushed while one is being written", async () => {
    const { adapter, fake, outputs, mark } = await streaming();
    adapter.pushFrame(frameOf(1));
    await fake.clock.advance(5);
    adapter.pushFrame(frameOf(2));
    adapter.pushFrame(frameOf(3));
    await fake.clock.advance(100);
    const sent = outputs(mark);
    expect(sent).toHaveLength(20);
    expect(sent.slice(0, 10)).toEqual(BLOCKS.map(([row, column]) => colourWrite(frameOf(1), row, column)));
    expect(sent.slice(10)).toEqual(BLOCKS.map(([row, column]) => colourWrite(frameOf(3), row, column)));
  });

  it("ends the adapter on a frame of 209 bytes, restores nothing, and refuses to connect again", async () => {
    const { adapter, fake, outputs, mark, events, device } = await streaming();
    adapter.pushFrame(frameOf(0, 209));
    await fake.clock.advance(20);
    expect(outputs(mark)).toEqual([]);
    expect(device.opened).toBe(false);
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false, error: `Khung RGB MAD60 không hợp lệ. ${ADVICE}` });
    expect(adapter.streaming).toBe(false);
    await expect(adapter.connect(device)).rejects.toThrow(RECREATE);
    await expect(adapter.beginStream()).rejects.toThrow("Hãy kết nối MAD60 trước khi phát.");
  });

  it("fails at the frame's 500 ms bound when the keyboard falls silent mid-frame, and closes the device", async () => {
    const { adapter, fake, since, mark, events, device, keyboard } = await streaming();
    const pushedAt = fake.clock.now();
    let writes = 0;
    const answer = keyboard.answer;
    keyboard.answer = (packet) => (++writes > 3 ? undefined : answer(packet));
    adapter.pushFrame(frameOf(1));
    // The frame began with its first write, 2 ms after the push.
    await fake.clock.advance(2 + 499);
    expect(device.opened).toBe(true);
    await fake.clock.advance(1);
    expect(since(mark).map((item) => [item.kind, item.time - pushedAt])).toEqual([
      ["output", 2],
      ["output", 4],
      ["output", 6],
      ["output", 8],
      ["close", 502],
    ]);
    expect(device.opened).toBe(false);
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false, error: `${SILENT} ${ADVICE}` });
    expect(keyboard.live).toBe(true); // left as the failure found it
  });

  it("fails on an echo that is not 32 bytes long", async () => {
    const { adapter, fake, events } = await connected({
      script: (packet) => (packet.bytes[1] === 0x45 ? { input: [{ bytes: packet.bytes.slice(0, 31) }] } : "keyboard"),
    });
    expect(await fake.clock.run(adapter.beginStream())).toMatchObject({ ok: false });
    expect(events.at(-1)).toEqual({
      state: "disconnected",
      connected: false,
      error: `Phản hồi MAD60 cần đủ 32 byte. ${ADVICE}`,
    });
  });
});

describe("MAD60 HE stop", () => {
  it("lets the frame in hand finish, then writes the saved colours and information back", async () => {
    const { adapter, fake, since, mark, keyboard, states, waitsSince } = await streaming();
    adapter.pushFrame(frameOf(1));
    await fake.clock.advance(5);
    adapter.pushFrame(frameOf(2));
    const stopAt = fake.clock.now();
    const first = adapter.stop();
    expect(adapter.stop()).toBe(first);
    expect(await fake.clock.run(first)).toEqual({ ok: true, value: undefined });
    const sent = since(mark).map((item) => item.bytes);
    expect(sent).toEqual([
      ...BLOCKS.map(([row, column]) => colourWrite(frameOf(1), row, column)),
      ...BLOCKS.map(([row, column]) => colourWrite(STORED_COLOURS, row, column)),
      RESTORE_INFORMATION,
    ]);
    // Eleven restore packets, each behind its own 2 ms wait.
    expect(waitsSince(stopAt + 15).map((wait) => wait.ms)).toEqual(new Array(11).fill(2));
    expect(states().slice(-2)).toEqual(["releasing", "connected"]);
    expect(adapter.streaming).toBe(false);
    expect(adapter.connected).toBe(true);
    expect(keyboard.live).toBe(false);
    expect(keyboard.information).toEqual(STORED_INFORMATION);
    expect(Array.from(keyboard.colours)).toEqual(Array.from(STORED_COLOURS));
    // Frames after the stop are ignored; a new start saves again.
    adapter.pushFrame(frameOf(3));
    await fake.clock.advance(50);
    expect(since(mark)).toHaveLength(21);
  });

  it("during configuring saves nothing, never enters software lighting and ends connected", async () => {
    const { adapter, fake, outputs, keyboard, states } = await connected();
    const mark = fake.transcript.length;
    const begun = outcome(adapter.beginStream());
    await fake.clock.advance(5);
    const stopped = await fake.clock.run(adapter.stop());
    expect(stopped.ok).toBe(true);
    expect((await begun).ok).toBe(true);
    expect(outputs(mark)).toEqual(SAVE_SEQUENCE);
    expect(keyboard.live).toBe(false);
    expect(states().slice(-2)).toEqual(["configuring", "connected"]);
    expect(adapter.streaming).toBe(false);
  });

  it("sends nothing when not streaming", async () => {
    const { adapter, fake, events } = await connected();
    const mark = fake.transcript.length;
    await adapter.stop();
    expect(fake.transcript.slice(mark)).toEqual([]);
    expect(events.at(-1)).toEqual({ state: "connected", connected: true });
  });
});

describe("MAD60 HE unplug, disconnect and dispose", () => {
  it.each([
    ["an error code", "HID_IO", "HID_IO"],
    ["no reason", null, "MAD60 đã ngắt USB. Hãy cắm cáp và kết nối lại."],
  ])("ends the adapter on an unplug with %s, sending nothing more", async (_name, code, text) => {
    const { adapter, fake, since, mark, events } = await streaming();
    adapter.pushFrame(frameOf(1));
    await fake.clock.advance(1);
    fake.unplug(code);
    await fake.clock.advance(50);
    adapter.pushFrame(frameOf(2));
    await adapter.stop();
    await fake.clock.advance(50);
    expect(since(mark).filter((item) => item.kind === "output")).toHaveLength(0);
    // The pump was waiting on the pacer: its own failure (the closed pacer) is announced after the
    // unplug, and repeats the unplug's cause rather than replacing it.
    expect(events.filter((event) => event.state === "disconnected")).toEqual([
      { state: "disconnected", connected: false, error: `${text} ${ADVICE}` },
      { state: "disconnected", connected: false, error: `${text} ${ADVICE}` },
    ]);
    expect(adapter.connected).toBe(false);
    expect(fake.pacers.every((pacer) => pacer.closed)).toBe(true);
  });

  it("a failed write is announced with the facade's code, once from its disconnect and once from the write", async () => {
    const { adapter, fake, since, mark, events, device } = await streaming({
      script: (packet) => (packet.bytes[1] === 0x42 && packet.bytes[2] === 2 ? { fail: "HID_IO", ends: "before-answer" } : "keyboard"),
    });
    adapter.pushFrame(frameOf(1));
    await fake.clock.advance(50);
    expect(since(mark).map((item) => item.kind)).toEqual(["output", "output", "output", "output", "output", "close"]);
    expect(events.filter((event) => event.state === "disconnected")).toEqual([
      { state: "disconnected", connected: false, error: `HID_IO ${ADVICE}` },
      { state: "disconnected", connected: false, error: `HID_IO ${ADVICE}` },
    ]);
    expect(device.opened).toBe(false);
  });

  it("restores the keyboard, closes the device and announces disconnected", async () => {
    const { adapter, fake, outputs, mark, states, device, keyboard } = await streaming();
    await fake.clock.run(adapter.disconnect());
    expect(outputs(mark)).toHaveLength(11);
    expect(outputs(mark).at(-1)).toEqual(RESTORE_INFORMATION);
    expect(fake.transcript.at(-1)?.kind).toBe("close");
    expect(device.opened).toBe(false);
    expect(keyboard.live).toBe(false);
    expect(states().slice(-3)).toEqual(["releasing", "connected", "disconnected"]);
  });

  it("resolves when the release fails: the failure is announced and the device let go all the same", async () => {
    // Every colour write fails; with no frame pushed, the first one is the release's.
    const { adapter, fake, events, device } = await streaming({
      script: (packet) => (packet.bytes[1] === 0x42 ? { fail: "HID_IO", ends: "before-answer" } : "keyboard"),
    });
    expect(await fake.clock.run(adapter.disconnect())).toMatchObject({ ok: true });
    expect(events).toContainEqual({ state: "disconnected", connected: false, error: `HID_IO ${ADVICE}` });
    expect(events.at(-1)).toMatchObject({ state: "disconnected", connected: false });
    expect(device.opened).toBe(false);
    expect(fake.sessionOpen).toBe(false);
  });

  it("on dispose restores, announces the end and then tells no listener more", async () => {
    const { adapter, fake, events, device, keyboard } = await streaming();
    await fake.clock.run(adapter.dispose());
    expect(keyboard.live).toBe(false);
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false });
    expect(device.opened).toBe(false);
    await expect(adapter.connect(device)).rejects.toThrow(RECREATE);
  });
});

describe("MAD60 HE through the connection manager's own driver table", () => {
  it.each([
    [0x105d, Mad60OriginalAdapter, models.MAD60_MODEL],
    [0x1054, Mad60OriginalAdapter, models.MAD60_RGB_MODEL],
    [0x1120, Mad60V2Adapter, models.MAD60_V2_MODEL],
  ])("373B:%s gets its variant's adapter and model", async (productId, kind, model) => {
    const fake = new FakeHid([entry(productId)]);
    const keyboard = new Keyboard();
    fake.script = keyboard.answer;
    const connection = new KeyboardConnection(fake.hid);
    const connecting = connection.connect();
    // The real pacer times its 2 ms on the host's timers.
    const result = await outcome(connecting);
    expect(result.ok).toBe(true);
    expect(connection.adapter).toBeInstanceOf(kind);
    expect(connection.keyboard).toBe(model);
    await connection.dispose();
  });
});
