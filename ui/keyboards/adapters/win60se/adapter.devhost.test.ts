// @vitest-environment node
// The WIN60 SE through the connection manager, the real facade and bridge, and the real core in
// the devhost, against its simulated keyboard: the core's rules let the adapter's packets
// through, a streamed frame is what the keyboard shows, and the boards the adapter must turn
// away are turned away with its own words.
import { describe, expect, it } from "vitest";
import { devhostMissing, sleep, until, within, type WireEntry } from "../../../testing/devhost";
import { distinctKeyColours, ledHex, useDevhostKeyboards, nextDisconnect } from "../../testing/devhostConnection";
import { buildLedFrame } from "../../ledFrames";
import { WIN60_SE_MODEL, type Rgb } from "../../models";
import { WIN60_SE_LIGHTING_OFF } from "../../messages";

const missing = devhostMissing();

const frameColours = (n: number) => distinctKeyColours(WIN60_SE_MODEL, n);

// The keyboard's 65 LEDs: one per key in key order, except that the Space key (the 57th) has five.
const SPACE = 56;
const keyOfLed = (led: number) => (led <= SPACE ? led : led <= SPACE + 4 ? SPACE : led - 4);

// The knobs these tests turn, at the values of a keyboard as it comes: a board in keyboard mode
// with its five lit rows, answering its own session, its lighting on at brightness 80.
const RESTING = { bootloader: 0, "lit-rows": 5, "stale-session": 0, lighting: 1, brightness: 80 } as const;

// A frame packet as the wire log writes it (report id, session byte, 06 06, 00 01 04, the packet's
// number) and that number.
const isFramePacket = (entry: WireEntry) => entry.kind === "output" && entry.hex.slice(4, 8) === "0606";
const packetNumber = (entry: WireEntry) => entry.hex.slice(14, 16);

describe.skipIf(missing)("the WIN60 SE against the devhost", () => {
  const devhost = useDevhostKeyboards(["win60se"], { win60se: RESTING });
  const sim = () => devhost.sim("win60se");
  const leds = () => devhost.leds("win60se");
  const option = (name: string, value: number) => devhost.option("win60se", name, value);
  const newConnection = () => devhost.newConnection();

  it("streams frames the keyboard shows key by key, lets it go back by itself, and reports its unplugging", async () => {
    const { connection, events } = newConnection();
    try {
      await connection.connect();
      expect(connection.keyboard).toBe(WIN60_SE_MODEL);
      expect(events.at(-1)).toEqual({ state: "connected", connected: true, model: WIN60_SE_MODEL });
      const own = await leds();

      await connection.beginStream();
      // Nothing is sent to enter software lighting: the first frame does it.
      expect((await sim())?.state).toBe("own-lighting");

      const shows = (colours: Record<number, Rgb>) => (shown: string[]) =>
        shown.length === 65 && shown.every((colour, led) => colour === ledHex(colours[WIN60_SE_MODEL.keys[keyOfLed(led)]!.id]!));
      for (let n = 0; n < 20; n += 1) {
        const colours = frameColours(n);
        connection.pushFrame(buildLedFrame(colours, WIN60_SE_MODEL.mapping, WIN60_SE_MODEL));
        const tick = sleep(50);
        await until(leds, shows(colours), `frame ${n} on the keys`);
        await tick;
      }
      expect((await sim())?.state).toBe("software-lighting");
      const shown = await leds();
      expect(new Set(shown.slice(SPACE, SPACE + 5)).size).toBe(1);

      // The last frame keeps going out while no new one comes: its four packets, then the same
      // four again, and again.
      const wire = () => devhost.log("win60se");
      const sent = await wire();
      const end = sent.findLastIndex((entry) => isFramePacket(entry) && packetNumber(entry) === "04") + 1;
      const lastFrame = sent.slice(end - 4, end);
      expect(lastFrame.map((entry) => [isFramePacket(entry), packetNumber(entry)])).toEqual(
        ["01", "02", "03", "04"].map((number) => [true, number]),
      );
      const again = await until(wire, (entries) => entries.length >= end + 3 * 4, "the last frame sent three times more");
      expect(again.slice(end, end + 3 * 4).map((entry) => entry.hex)).toEqual(
        [1, 2, 3].flatMap(() => lastFrame.map((entry) => entry.hex)),
      );

      await connection.stop();
      // Every packet of the stream was one the keyboard took.
      await devhost.host.noRefusals();
      expect(connection.streaming).toBe(false);
      expect(connection.connected).toBe(true);
      // Nothing goes out after the stop: a span in which nothing may happen.
      const afterStop = await wire();
      await sleep(100);
      expect((await wire()).length).toBe(afterStop.length);
      // About three seconds without frames and the keyboard shows its own effect again.
      await until(sim, (keyboard) => keyboard?.state === "own-lighting", "own lighting", 5000);
      expect(await leds()).toEqual(own);

      const disconnected = nextDisconnect(connection);
      await devhost.fault("win60se", "unplug");
      const event = await within(disconnected, 5000, "disconnect");
      const unplugged = "WIN60 SE đã ngắt USB. Hãy cắm cáp và kết nối lại.";
      expect(event).toEqual({ state: "disconnected", connected: false, error: unplugged });
      expect(connection.connected).toBe(false);
    } finally {
      await connection.dispose();
    }
  }, 30_000);

  it.each([
    ["a bootloader", "bootloader", 1, "Hiện chỉ nhận WIN60 SE đúng board ở chế độ bàn phím; không nhận bootloader hoặc mẫu HE/Pro/Max."],
    ["four lit rows", "lit-rows", 4, "Sơ đồ LED WIN60 SE chưa khớp layout 61 phím và 5 LED Space."],
    ["six lit rows", "lit-rows", 6, "Sơ đồ LED WIN60 SE chưa khớp layout 61 phím và 5 LED Space."],
    ["replies of another session", "stale-session", 1, "WIN60 SE chưa phản hồi. Hãy đóng AULA HUB và driver RGB khác rồi kết nối lại."],
  ] as const)("turns away %s and closes the device", async (_name, name, value, error) => {
    const { connection, events } = newConnection();
    try {
      expect(await option(name, value)).toEqual({ ok: null });
      await expect(connection.connect()).rejects.toThrow(error);
      expect(events.at(-1)).toMatchObject({ state: "disconnected", connected: false, error });
      expect((await sim())?.state).toBe("own-lighting");
      // The device was let go: with the knob back the next connect succeeds.
      await option(name, RESTING[name]);
      await connection.connect();
      expect(connection.connected).toBe(true);
    } finally {
      await connection.dispose();
    }
  }, 10_000);

  // The lighting as set on the keyboard itself: off, or on at brightness 0. Streaming is refused at
  // its start with the adapter's words, nothing reaches the keyboard, and the connection stays.
  it.each([
    ["its lighting off", "lighting", 0],
    ["brightness 0", "brightness", 0],
  ] as const)("refuses to stream with %s, and streams once it is lit", async (_name, name, value) => {
    const { connection } = newConnection();
    try {
      await connection.connect();
      expect(await option(name, value)).toEqual({ ok: null });
      const sent = (await devhost.log("win60se")).length;
      await expect(connection.beginStream()).rejects.toThrow(WIN60_SE_LIGHTING_OFF);
      expect(connection.connected).toBe(true);
      expect(connection.streaming).toBe(false);
      const after = await devhost.log("win60se");
      expect(after.slice(sent).map((entry) => entry.hex.slice(4, 8))).toEqual(["0602"]);  // the lighting read only

      await option(name, RESTING[name]);
      await connection.beginStream();
      const colours = frameColours(1);
      connection.pushFrame(buildLedFrame(colours, WIN60_SE_MODEL.mapping, WIN60_SE_MODEL));
      await until(() => leds(), (shown) => shown[0] === ledHex(colours[WIN60_SE_MODEL.keys[0]!.id]!), "the frame");
      await connection.stop();
      await devhost.host.noRefusals();
    } finally {
      await connection.dispose();
    }
  }, 10_000);
});
