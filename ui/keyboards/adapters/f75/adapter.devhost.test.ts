// @vitest-environment node
// The F75 through the manager, the real facade and bridge, and the real core's report rules,
// against the devhost's simulated keyboard: frames show on its LED slots while its software
// lighting is on, the leave report gives it back its own, bad configuration answers are
// retried and then refused, and an unplug is reported.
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
import { buildLedFrame } from "../../ledFrames";
import { F75_MODEL, type Rgb } from "../../models";
import { connectionModules, ledHex, type ConnectionModules } from "../../testing/devhostConnection";
import type { ConnectionEvent } from "../types";

const missing = devhostMissing();

// A colour for every key of frame `n`, different for every key and from one frame to the next.
function frameColours(n: number): Record<number, Rgb> {
  const colours: Record<number, Rgb> = {};
  for (const key of F75_MODEL.keys) colours[key.id] = [(key.slot * 2 + n) % 256, (n * 9 + 3) % 256, (255 - key.slot - n) % 256];
  return colours;
}

// Every slot in the key's colour; the slots no key sits on black.
function slotColours(colours: Record<number, Rgb>): string[] {
  const shown = new Array<string>(F75_MODEL.ledSlots).fill("#000000");
  for (const key of F75_MODEL.keys) shown[key.slot] = ledHex(colours[key.id]!);
  return shown;
}

const BAD_TRAILERS =
  "Phản hồi F75 chưa đúng định dạng được hỗ trợ. Chưa bật phát đèn. [520 byte; header 06 84 00 00 01 00 80 00; cuối cấu hình 00 00]";
const UNPLUGGED = "F75 đã ngắt USB. Hãy cắm cáp và kết nối lại.";

describe.skipIf(missing)("the F75 against the devhost", () => {
  let host: Devhost;
  let modules: ConnectionModules;

  beforeAll(async () => {
    host = await startDevhost(["f75"]);
    installDevhostPage(host.origin);
    modules = await connectionModules();
  });

  afterAll(async () => {
    await host?.stop();
  });

  const sim = async () => (await host.get<SimKeyboard[]>("/sim")).find((keyboard) => keyboard.name === "f75");
  const leds = () => host.get<string[]>("/sim/f75/leds");
  const log = () => host.get<WireEntry[]>("/sim/f75/log");
  const option = (name: string, value: number) => host.post("/sim/f75/option", { name, value });
  const newConnection = () => {
    const connection = new modules.KeyboardConnection(new modules.DesktopHid(modules.desktopHidBridge, async (entries) => entries[0]));
    const events: ConnectionEvent[] = [];
    connection.subscribe((event) => events.push(event));
    return { connection, events };
  };

  it("streams frames the keyboard shows slot by slot, gives it back its lighting on stop, and reports its unplugging", async () => {
    const { connection, events } = newConnection();
    try {
      const own = await leds();
      await connection.connect();
      expect(connection.keyboard).toBe(F75_MODEL);
      expect(events.at(-1)).toEqual({ state: "connected", connected: true, model: F75_MODEL });

      await connection.beginStream();
      expect((await sim())?.state).toBe("software-lighting");
      for (let n = 0; n < 20; n += 1) {
        const colours = frameColours(n);
        connection.pushFrame(buildLedFrame(colours, F75_MODEL.mapping, F75_MODEL));
        const tick = sleep(50);
        const expected = slotColours(colours);
        await until(leds, (shown) => JSON.stringify(shown) === JSON.stringify(expected), `frame ${n} on the slots`);
        await tick;
      }

      const before = (await log()).length;
      await connection.stop();
      // Every packet of the stream was one the keyboard took.
      await host.noRefusals();
      expect(connection.connected).toBe(true);
      // The leave report, and nothing after it.
      const wire = (await log()).slice(before);
      expect(wire.at(-1)).toMatchObject({ kind: "feature-set", reportId: 60 });
      expect(wire.at(-1)?.hex.startsWith("3c200000")).toBe(true);
      expect((await sim())?.state).toBe("own-lighting");
      expect(await leds()).toEqual(own);

      const disconnected = new Promise<ConnectionEvent>((resolve) =>
        connection.subscribe((event) => {
          if (event.state === "disconnected") resolve(event);
        }),
      );
      // A keyboard spoken to only through feature reports is never polled: the core notices
      // the unplugging at the next frame.
      await connection.beginStream();
      await host.post("/sim/f75/fault", { kind: "unplug" });
      let over = false;
      void disconnected.then(() => (over = true));
      for (let n = 0; !over && n < 100; n += 1) {
        connection.pushFrame(buildLedFrame(frameColours(n), F75_MODEL.mapping, F75_MODEL));
        await sleep(50);
      }
      const event = await within(disconnected, 5000, "disconnect");
      expect(event).toEqual({ state: "disconnected", connected: false, error: UNPLUGGED });
      expect(connection.connected).toBe(false);
    } finally {
      await connection.dispose();
      await host.post("/sim/f75/fault", { kind: "unplug", on: false });
    }
  }, 30_000);

  it("connects on the third configuration answer after two bad trailers, and gives up after three, closing the session", async () => {
    const { connection, events } = newConnection();
    try {
      expect(await option("bad-trailer", 2)).toEqual({ ok: null });
      await connection.connect();
      // The core saw the good answer too: it lets frames through.
      await connection.beginStream();
      const colours = frameColours(7);
      connection.pushFrame(buildLedFrame(colours, F75_MODEL.mapping, F75_MODEL));
      const expected = slotColours(colours);
      await until(leds, (shown) => JSON.stringify(shown) === JSON.stringify(expected), "the frame on the slots");
      await connection.stop();
      await connection.disconnect();

      await option("bad-trailer", 3);
      await expect(connection.connect()).rejects.toThrow(BAD_TRAILERS);
      expect(events.at(-1)).toEqual({ state: "disconnected", connected: false, error: BAD_TRAILERS });
      expect((await sim())?.state).toBe("own-lighting");
      // The session was closed: the next connect opens a new one.
      await connection.connect();
      expect(connection.connected).toBe(true);
    } finally {
      await option("bad-trailer", 0);
      await connection.dispose();
    }
  }, 15_000);
});
