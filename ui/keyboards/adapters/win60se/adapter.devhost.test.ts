// @vitest-environment node
// The WIN60 SE through the connection manager, the real facade and bridge, and the real core in
// the devhost, against its simulated keyboard: the core's rules let the adapter's packets
// through, a streamed frame is what the keyboard shows, and the boards the adapter must turn
// away are turned away with its own words.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  devhostMissing,
  installDevhostPage,
  sleep,
  startDevhost,
  until,
  within,
  type Devhost,
  type SimKeyboard,
  type WireEntry,
} from "../../../testing/devhost";
import { connectionModules, ledHex, type ConnectionModules } from "../../testing/devhostConnection";
import { buildLedFrame } from "../../ledFrames";
import { WIN60_SE_MODEL, type Rgb } from "../../models";
import { WIN60_SE_LIGHTING_OFF } from "../../messages";
import type { ConnectionEvent } from "../types";

const missing = devhostMissing();

// A colour for every key of frame `n`, different for every key and from one frame to the next.
function frameColours(n: number): Record<number, Rgb> {
  const colours: Record<number, Rgb> = {};
  for (const key of WIN60_SE_MODEL.keys) colours[key.id] = [(key.slot * 4 + n) % 256, (n * 5 + 1) % 256, (key.slot * 3 + 2 * n) % 256];
  return colours;
}

// The keyboard's 65 LEDs: one per key in key order, except that the Space key (the 57th) has five.
const SPACE = 56;
const keyOfLed = (led: number) => (led <= SPACE ? led : led <= SPACE + 4 ? SPACE : led - 4);

describe.skipIf(missing)("the WIN60 SE against the devhost", () => {
  let host: Devhost;
  let modules: ConnectionModules;

  beforeAll(async () => {
    host = await startDevhost(["win60se"]);
    installDevhostPage(host.origin);
    modules = await connectionModules();
  });

  afterAll(async () => {
    await host?.stop();
  });

  const sim = async () => (await host.get<SimKeyboard[]>("/sim")).find((keyboard) => keyboard.name === "win60se");
  const leds = () => host.get<string[]>("/sim/win60se/leds");
  const option = (name: string, value: number) => host.post("/sim/win60se/option", { name, value });
  const newConnection = () => {
    const hid = new modules.DesktopHid(modules.desktopHidBridge, async (entries) => entries[0]);
    const connection = new modules.KeyboardConnection(hid);
    const events: ConnectionEvent[] = [];
    connection.subscribe((event) => events.push(event));
    return { connection, events };
  };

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

      // The last frame keeps going out while no new one comes.
      const wire = () => host.get<WireEntry[]>("/sim/win60se/log");
      const before = (await wire()).length;
      await sleep(200);
      expect((await wire()).length - before).toBeGreaterThanOrEqual(8);

      await connection.stop();
      // Every packet of the stream was one the keyboard took.
      await host.noRefusals();
      expect(connection.streaming).toBe(false);
      expect(connection.connected).toBe(true);
      const afterStop = await wire();
      await sleep(100);
      expect((await wire()).length).toBe(afterStop.length);
      // About three seconds without frames and the keyboard shows its own effect again.
      await until(sim, (keyboard) => keyboard?.state === "own-lighting", "own lighting", 5000);
      expect(await leds()).toEqual(own);

      const disconnected = new Promise<ConnectionEvent>((resolve) =>
        connection.subscribe((event) => {
          if (event.state === "disconnected") resolve(event);
        }),
      );
      await host.post("/sim/win60se/fault", { kind: "unplug" });
      const event = await within(disconnected, 5000, "disconnect");
      const unplugged = "WIN60 SE đã ngắt USB. Hãy cắm cáp và kết nối lại.";
      expect(event).toEqual({ state: "disconnected", connected: false, error: unplugged });
      expect(connection.connected).toBe(false);
    } finally {
      await connection.dispose();
      await host.post("/sim/win60se/fault", { kind: "unplug", on: false });
    }
  }, 30_000);

  it.each([
    ["a bootloader", "bootloader", 1, "Hiện chỉ nhận WIN60 SE đúng board ở chế độ bàn phím; không nhận bootloader hoặc mẫu HE/Pro/Max."],
    ["four lit rows", "lit-rows", 4, "Sơ đồ LED WIN60 SE chưa khớp layout 61 phím và 5 LED Space."],
    ["six lit rows", "lit-rows", 6, "Sơ đồ LED WIN60 SE chưa khớp layout 61 phím và 5 LED Space."],
    ["replies of another session", "stale-session", 1, "WIN60 SE chưa phản hồi. Hãy đóng AULA HUB và driver RGB khác rồi kết nối lại."],
  ])("turns away %s and closes the device", async (_name, name, value, error) => {
    const reset = name === "lit-rows" ? 5 : 0;
    const { connection, events } = newConnection();
    try {
      expect(await option(name, value)).toEqual({ ok: null });
      await expect(connection.connect()).rejects.toThrow(error);
      expect(events.at(-1)).toMatchObject({ state: "disconnected", connected: false, error });
      expect((await sim())?.state).toBe("own-lighting");
      // The device was let go: with the knob off the next connect succeeds.
      await option(name, reset);
      await connection.connect();
      expect(connection.connected).toBe(true);
    } finally {
      await option(name, reset);
      await connection.dispose();
    }
  }, 10_000);

  // Last, as it leaves the keyboard in software lighting for its own three seconds. The lighting as
  // set on the keyboard itself: off, or on at brightness 0. Streaming is refused at
  // its start with the adapter's words, nothing reaches the keyboard, and the connection stays.
  it.each([
    ["its lighting off", "lighting", 0, 1],
    ["brightness 0", "brightness", 0, 80],
  ])("refuses to stream with %s, and streams once it is lit", async (_name, name, value, reset) => {
    const { connection } = newConnection();
    try {
      await connection.connect();
      expect(await option(name, value)).toEqual({ ok: null });
      const sent = (await host.get<WireEntry[]>("/sim/win60se/log")).length;
      await expect(connection.beginStream()).rejects.toThrow(WIN60_SE_LIGHTING_OFF);
      expect(connection.connected).toBe(true);
      expect(connection.streaming).toBe(false);
      const after = await host.get<WireEntry[]>("/sim/win60se/log");
      expect(after.slice(sent).map((entry) => entry.hex.slice(4, 8))).toEqual(["0602"]);  // the lighting read only

      await option(name, reset);
      await connection.beginStream();
      const colours = frameColours(1);
      connection.pushFrame(buildLedFrame(colours, WIN60_SE_MODEL.mapping, WIN60_SE_MODEL));
      await until(() => leds(), (shown) => shown[0] === ledHex(colours[WIN60_SE_MODEL.keys[0]!.id]!), "the frame");
      await connection.stop();
      await host.noRefusals();
    } finally {
      await option(name, reset);
      await connection.dispose();
    }
  }, 10_000);
});
