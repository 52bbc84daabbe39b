// @vitest-environment node
// A K1 that reports the F75's product id under a generic name, through the manager, the real
// facade and bridge, and the real core's report rules, against the devhost's simulated keyboard:
// the identity probe routes it to the K1 adapter whatever the length of its answer, frames show
// on its 126 LED slots, a stop sends nothing and leaves the last colours, and an unplug is
// reported.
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
import { K1_MODEL, type Rgb } from "../../models";
import { connectionModules, ledHex, type ConnectionModules } from "../../testing/devhostConnection";
import type { ConnectionEvent } from "../types";

const missing = devhostMissing();

function frameColours(n: number): Record<number, Rgb> {
  const colours: Record<number, Rgb> = {};
  for (const key of K1_MODEL.keys) colours[key.id] = [(key.slot * 2 + n) % 256, (n * 11 + 5) % 256, (250 - key.slot + n) % 256];
  return colours;
}

// Every slot in the key's colour; the slots no key sits on black.
function slotColours(colours: Record<number, Rgb>): string[] {
  const shown = new Array<string>(K1_MODEL.ledSlots).fill("#000000");
  for (const key of K1_MODEL.keys) shown[key.slot] = ledHex(colours[key.id]!);
  return shown;
}

const UNPLUGGED = "K1 đã ngắt USB. Hãy cắm cáp và kết nối lại.";

describe.skipIf(missing)("a K1 on 258A:010C against the devhost", () => {
  let host: Devhost;
  let modules: ConnectionModules;

  beforeAll(async () => {
    host = await startDevhost(["k1:010C"]);
    installDevhostPage(host.origin);
    modules = await connectionModules();
  });

  afterAll(async () => {
    await host?.stop();
  });

  const sim = async () => (await host.get<SimKeyboard[]>("/sim")).find((keyboard) => keyboard.name === "k1");
  const leds = () => host.get<string[]>("/sim/k1/leds");
  const log = () => host.get<WireEntry[]>("/sim/k1/log");
  const option = (name: string, value: number) => host.post("/sim/k1/option", { name, value });
  const newConnection = () => {
    const connection = new modules.KeyboardConnection(new modules.DesktopHid(modules.desktopHidBridge, async (entries) => entries[0]));
    const events: ConnectionEvent[] = [];
    connection.subscribe((event) => events.push(event));
    return { connection, events };
  };

  it.each([519, 17])("is routed to the K1 adapter by an identity answer of %i bytes", async (length) => {
    const { connection, events } = newConnection();
    try {
      expect(await option("identity-length", length)).toEqual({ ok: null });
      await connection.connect();
      expect(connection.keyboard).toBe(K1_MODEL);
      expect(events.at(-1)).toEqual({ state: "connected", connected: true, model: K1_MODEL });
    } finally {
      await option("identity-length", 519);
      await connection.dispose();
    }
  }, 15_000);

  it("streams frames the keyboard shows slot by slot, stops without a word to it, and reports its unplugging", async () => {
    const { connection } = newConnection();
    try {
      expect((await sim())?.pid).toBe(0x010c);
      await connection.connect();
      expect(connection.keyboard).toBe(K1_MODEL);
      await connection.beginStream();
      let last: string[] = [];
      for (let n = 0; n < 10; n += 1) {
        const colours = frameColours(n);
        connection.pushFrame(buildLedFrame(colours, K1_MODEL.mapping, K1_MODEL));
        const tick = sleep(60);
        last = slotColours(colours);
        const expected = last;
        await until(leds, (shown) => JSON.stringify(shown) === JSON.stringify(expected), `frame ${n} on the slots`);
        await tick;
      }
      expect((await sim())?.state).toBe("software-lighting");

      // Frames pushed every 10 ms reach the keyboard at most every 50 ms, which it takes.
      const pushedFrom = (await log()).length;
      for (let n = 10; n < 40; n += 1) {
        connection.pushFrame(buildLedFrame(frameColours(n), K1_MODEL.mapping, K1_MODEL));
        await sleep(10);
      }
      last = slotColours(frameColours(39));
      await until(leds, (shown) => JSON.stringify(shown) === JSON.stringify(last), "the newest frame on the slots");
      const sent = (await log()).slice(pushedFrom).filter((entry) => entry.hex.startsWith("0608"));
      expect(sent.length).toBeGreaterThan(1);
      expect(sent.length).toBeLessThan(30);
      for (let i = 1; i < sent.length; i += 1) expect(sent[i]!.us - sent[i - 1]!.us).toBeGreaterThanOrEqual(50_000);

      const before = (await log()).length;
      await connection.stop();
      // Every packet of the stream was one the keyboard took.
      await host.noRefusals();
      expect(connection.connected).toBe(true);
      await sleep(100);
      expect((await log()).length).toBe(before);
      // The keyboard keeps the last colours.
      expect(await leds()).toEqual(last);

      const disconnected = new Promise<ConnectionEvent>((resolve) =>
        connection.subscribe((event) => {
          if (event.state === "disconnected") resolve(event);
        }),
      );
      // A keyboard spoken to only through feature reports is never polled: the core notices
      // the unplugging at the next frame.
      await connection.beginStream();
      await host.post("/sim/k1/fault", { kind: "unplug" });
      let over = false;
      void disconnected.then(() => (over = true));
      for (let n = 0; !over && n < 100; n += 1) {
        connection.pushFrame(buildLedFrame(frameColours(n), K1_MODEL.mapping, K1_MODEL));
        await sleep(50);
      }
      const event = await within(disconnected, 5000, "disconnect");
      expect(event).toEqual({ state: "disconnected", connected: false, error: UNPLUGGED });
      expect(connection.connected).toBe(false);
    } finally {
      await connection.dispose();
      await host.post("/sim/k1/fault", { kind: "unplug", on: false });
    }
  }, 30_000);
});
