// @vitest-environment node
// The New Star through the connection manager, the real facade and bridge, and the real core in
// the devhost, against its simulated keyboard in both editions: the core's rules let the
// adapter's packets through, a streamed frame is what the keyboard shows, a stop gives the
// keyboard its own lighting back, and the boards the adapter must turn away are turned away.
import { describe, expect, it } from "vitest";
import { devhostMissing, sleep, until, within } from "../../../testing/devhost";
import { distinctKeyColours, ledHex, useDevhostKeyboards, nextDisconnect } from "../../testing/devhostConnection";
import { buildLedFrame } from "../../ledFrames";
import { NEWSTAR_3256_MODEL, NEWSTAR_MODEL, type KeyboardModel, type Rgb } from "../../models";

const missing = devhostMissing();

// The simulated board's LEDs run against the key order (its last LED is Esc's); the Space has five
// LEDs where the board has 65 or more, else one; the LEDs below the keys' are wired to none.
function keyOfLed(leds: number): number[] {
  const owner = new Array<number>(leds).fill(-1);
  let led = leds - 1;
  for (let slot = 0; slot < 61; slot += 1) {
    for (let i = 0; i < (slot === 56 && leds >= 65 ? 5 : 1); i += 1) owner[led--] = slot;
  }
  return owner;
}

// Every LED of the board as the frame gives it: each of a key's LEDs its colour, the rest dark.
const shows = (model: KeyboardModel, colours: Record<number, Rgb>, leds = 61) => (shown: string[]) =>
  shown.length === leds &&
  keyOfLed(leds).every((slot, led) => {
    const key = model.keys.find((k) => k.slot === slot);
    return shown[led] === (key ? ledHex(colours[key.id]!) : "#000000");
  });

describe.skipIf(missing)("the New Star against the devhost", () => {
  const devhost = useDevhostKeyboards(["newstar", "newstar:3256"], {
    newstar: { keys: 61, "duplicate-led": 0, refuse: 0, "no-reply": 0, "late-reply-ms": 0, leds: 61 },
  });

  // The devhost names the second New Star "newstar-2".
  const NAMES = { [NEWSTAR_MODEL.deviceId]: "newstar", [NEWSTAR_3256_MODEL.deviceId]: "newstar-2" } as const;
  const { sim, leds, option } = devhost;
  const newConnection = (productId: number) => devhost.newConnection((entries) => entries.find((entry) => entry.productId === productId));

  it.each([
    ["the 32BD edition", 0x32bd, NEWSTAR_MODEL],
    ["the 3256 edition", 0x3256, NEWSTAR_3256_MODEL],
  ])("streams frames %s shows key by key, gives its own lighting back on stop, and reports its unplugging", async (_name, productId, model) => {
    const name = NAMES[model.deviceId]!;
    const { connection, events } = newConnection(productId);
    try {
      await connection.connect();
      expect(connection.keyboard).toBe(model);
      expect(events.at(-1)).toEqual({ state: "connected", connected: true, model });
      const own = await leds(name);

      await connection.beginStream();
      // Nothing is sent to enter software lighting: the first frame does it.
      expect((await sim(name))?.state).toBe("own-lighting");
      for (let n = 0; n < 12; n += 1) {
        const colours = distinctKeyColours(model, n);
        connection.pushFrame(buildLedFrame(colours, model.mapping, model));
        const tick = sleep(50);
        await until(() => leds(name), shows(model, colours, productId === 0x3256 ? 128 : 61), `frame ${n} on the keys`);
        await tick;
      }
      expect((await sim(name))?.state).toBe("software-lighting");

      // With a new frame always waiting, each frame still starts 5 ms after the one before ended.
      const pushedFrom = (await devhost.log(name)).length;
      for (let n = 12; n < 40; n += 1) {
        connection.pushFrame(buildLedFrame(distinctKeyColours(model, n), model.mapping, model));
        await sleep(2);
      }
      const newest = distinctKeyColours(model, 39);
      await until(() => leds(name), shows(model, newest, productId === 0x3256 ? 128 : 61), "the newest frame on the keys");
      const chunks = (await devhost.log(name)).slice(pushedFrom).filter((e) => e.hex.startsWith("061d"));
      const starts = chunks.flatMap((chunk, i) => (i > 0 && chunk.hex.startsWith("061d0000") ? [chunk.us - chunks[i - 1]!.us] : []));
      expect(starts.length).toBeGreaterThan(0);
      for (const gap of starts) expect(gap).toBeGreaterThanOrEqual(5000);

      // The release goes out on stop: the keyboard's own lighting is back at once.
      await connection.stop();
      // Every packet of the stream was one the keyboard took.
      await devhost.host.noRefusals();
      expect(connection.streaming).toBe(false);
      expect(connection.connected).toBe(true);
      expect((await sim(name))?.state).toBe("own-lighting");
      expect(await leds(name)).toEqual(own);

      const disconnected = nextDisconnect(connection);
      await devhost.fault(name, "unplug");
      const event = await within(disconnected, 5000, "disconnect");
      expect(event).toMatchObject({ state: "disconnected", connected: false });
      expect(connection.connected).toBe(false);
    } finally {
      await connection.dispose();
    }
  }, 30_000);

  it.each([
    ["an identity of 60 keys", "keys", 60, 61, "HID_NEWSTAR_IDENTITY_UNSUPPORTED [bytes=64; valid=0000; pid=32BD; leds=61; keys=60; type=1]"],
    ["a map giving two keys one LED", "duplicate-led", 1, 0, "HID_NEWSTAR_MAPPING_UNSUPPORTED"],
    ["a refusing status", "refuse", 1, 0, "HID_NEWSTAR_REPLY_UNSUPPORTED"],
    ["no reply", "no-reply", 1, 0, "HID_WRITE_TIMEOUT"],
  ])("turns away %s and lets the device go", async (_name, knob, value, reset, error) => {
    const { connection, events } = newConnection(0x32bd);
    try {
      expect(await option("newstar", knob, value)).toEqual({ ok: null });
      await expect(connection.connect()).rejects.toThrow(error);
      expect(events.at(-1)).toMatchObject({ state: "disconnected", connected: false, error });
      // The device was let go: with the knob back the next connect succeeds.
      await option("newstar", knob, reset);
      await connection.connect();
      expect(connection.connected).toBe(true);
    } finally {
      await connection.dispose();
    }
  }, 10_000);

  it("waits for late replies within its limit, and plays the 128-LED board's frames too", async () => {
    const { connection } = newConnection(0x32bd);
    try {
      await option("newstar", "leds", 128);
      await option("newstar", "late-reply-ms", 150);
      await connection.connect();
      await option("newstar", "late-reply-ms", 0);
      await connection.beginStream();
      const colours = distinctKeyColours(NEWSTAR_MODEL, 3);
      connection.pushFrame(buildLedFrame(colours, NEWSTAR_MODEL.mapping, NEWSTAR_MODEL));
      await until(() => leds("newstar"), shows(NEWSTAR_MODEL, colours, 128), "the frame on the keys");
      await connection.stop();
      expect((await sim("newstar"))?.state).toBe("own-lighting");
    } finally {
      await connection.dispose();
    }
  }, 10_000);
});
