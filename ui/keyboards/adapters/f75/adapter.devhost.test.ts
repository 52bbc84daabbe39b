// @vitest-environment node
// The F75 through the manager, the real facade and bridge, and the real core's report rules,
// against the devhost's simulated keyboard: frames show on its LED slots while its software
// lighting is on, the leave report gives it back its own, bad configuration answers are
// retried and then refused, and an unplug is reported.
import { describe, expect, it } from "vitest";
import { devhostMissing, sleep, until } from "../../../testing/devhost";
import { buildLedFrame } from "../../ledFrames";
import { F75_MODEL } from "../../models";
import { distinctKeyColours, slotColours, useDevhostKeyboards, unplugWhileStreaming } from "../../testing/devhostConnection";

const missing = devhostMissing();

const frameColours = (n: number) => distinctKeyColours(F75_MODEL, n);

const BAD_TRAILERS =
  "Phản hồi F75 chưa đúng định dạng được hỗ trợ. Chưa bật phát đèn. [520 byte; header 06 84 00 00 01 00 80 00; cuối cấu hình 00 00]";

describe.skipIf(missing)("the F75 against the devhost", () => {
  const devhost = useDevhostKeyboards(["f75"], { f75: { "bad-trailer": 0 } });
  const sim = () => devhost.sim("f75");
  const leds = () => devhost.leds("f75");
  const log = () => devhost.log("f75");
  const option = (name: string, value: number) => devhost.option("f75", name, value);
  const newConnection = () => devhost.newConnection();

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
        const expected = slotColours(F75_MODEL, colours);
        await until(leds, (shown) => JSON.stringify(shown) === JSON.stringify(expected), `frame ${n} on the slots`);
        await tick;
      }

      const before = (await log()).length;
      await connection.stop();
      // Every packet of the stream was one the keyboard took.
      await devhost.host.noRefusals();
      expect(connection.connected).toBe(true);
      // The leave report, and nothing after it.
      const wire = (await log()).slice(before);
      expect(wire.at(-1)).toMatchObject({ kind: "feature-set", reportId: 60 });
      expect(wire.at(-1)?.hex.startsWith("3c200000")).toBe(true);
      expect((await sim())?.state).toBe("own-lighting");
      expect(await leds()).toEqual(own);

      // The frame's write is what finds the keyboard gone: the core answers it "HID_IO", but
      // the keyboard has left the listing too, so the user reads that it was unplugged.
      const event = await unplugWhileStreaming(devhost, "f75", connection, F75_MODEL);
      expect(event).toEqual({ state: "disconnected", connected: false, error: "F75 đã ngắt USB. Hãy cắm cáp và kết nối lại." });
      expect(connection.connected).toBe(false);
    } finally {
      await connection.dispose();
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
      const expected = slotColours(F75_MODEL, colours);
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
      await connection.dispose();
    }
  }, 15_000);
});
