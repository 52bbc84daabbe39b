// @vitest-environment node
// A K1 that reports the F75's product id under a generic name, through the manager, the real
// facade and bridge, and the real core's report rules, against the devhost's simulated keyboard:
// the identity probe routes it to the K1 adapter whatever the length of its answer, frames show
// on its 126 LED slots, a stop sends nothing and leaves the last colours, and an unplug is
// reported.
import { describe, expect, it } from "vitest";
import { devhostMissing, sleep, until } from "../../../testing/devhost";
import { buildLedFrame } from "../../ledFrames";
import { K1_MODEL } from "../../models";
import { distinctKeyColours, slotColours, useDevhostKeyboards, unplugWhileStreaming } from "../../testing/devhostConnection";

const missing = devhostMissing();

const frameColours = (n: number) => distinctKeyColours(K1_MODEL, n);


describe.skipIf(missing)("a K1 on 258A:010C against the devhost", () => {
  const devhost = useDevhostKeyboards(["k1:010C"], { k1: { "identity-length": 519 } });
  const sim = () => devhost.sim("k1");
  const leds = () => devhost.leds("k1");
  const log = () => devhost.log("k1");
  const option = (name: string, value: number) => devhost.option("k1", name, value);
  const newConnection = () => devhost.newConnection();

  it.each([519, 17])("is routed to the K1 adapter by an identity answer of %i bytes", async (length) => {
    const { connection, events } = newConnection();
    try {
      expect(await option("identity-length", length)).toEqual({ ok: null });
      await connection.connect();
      expect(connection.keyboard).toBe(K1_MODEL);
      expect(events.at(-1)).toEqual({ state: "connected", connected: true, model: K1_MODEL });
    } finally {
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
        last = slotColours(K1_MODEL, colours);
        const expected = last;
        await until(leds, (shown) => JSON.stringify(shown) === JSON.stringify(expected), `frame ${n} on the slots`);
        await tick;
      }
      expect((await sim())?.state).toBe("software-lighting");

      // Frames pushed faster than the keyboard takes them (three at once, every 10 ms) reach it at
      // most every 50 ms, which it takes: of each three, the one not yet begun gives way to the
      // newer, however slowly the machine runs.
      const pushedFrom = (await log()).length;
      for (let n = 10; n < 40; n += 1) {
        connection.pushFrame(buildLedFrame(frameColours(n), K1_MODEL.mapping, K1_MODEL));
        if (n % 3 === 0) await sleep(10);
      }
      last = slotColours(K1_MODEL, frameColours(39));
      await until(leds, (shown) => JSON.stringify(shown) === JSON.stringify(last), "the newest frame on the slots");
      const sent = (await log()).slice(pushedFrom).filter((entry) => entry.hex.startsWith("0608"));
      expect(sent.length).toBeGreaterThan(1);
      expect(sent.length).toBeLessThan(30);
      for (let i = 1; i < sent.length; i += 1) expect(sent[i]!.us - sent[i - 1]!.us).toBeGreaterThanOrEqual(50_000);

      const before = (await log()).length;
      await connection.stop();
      // Every packet of the stream was one the keyboard took.
      await devhost.host.noRefusals();
      expect(connection.connected).toBe(true);
      // Nothing goes out on the stop or after it: a span in which nothing may happen.
      await sleep(100);
      expect((await log()).length).toBe(before);
      // The keyboard keeps the last colours.
      expect(await leds()).toEqual(last);

      // The frame's write is what finds the keyboard gone: the core answers it "HID_IO", but
      // the keyboard has left the listing too, so the user reads that it was unplugged.
      const event = await unplugWhileStreaming(devhost, "k1", connection, K1_MODEL);
      expect(event).toEqual({ state: "disconnected", connected: false, error: "K1 đã ngắt USB. Hãy cắm cáp và kết nối lại." });
      expect(connection.connected).toBe(false);
    } finally {
      await connection.dispose();
    }
  }, 30_000);
});
