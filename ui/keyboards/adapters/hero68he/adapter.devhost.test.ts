// @vitest-environment node
// The HERO68 HE through the manager, the real facade and bridge, and the real core's report rules,
// against the devhost's simulated keyboard: frames show on its keys, a stop gives back the
// lighting it had, the refusals of its failure knobs, and an unplug.
import { describe, expect, it } from "vitest";
import type { ConnectionEvent } from "../types";
import { HERO68_MODEL, type Rgb } from "../../models";
import { buildLedFrame } from "../../ledFrames";
import { devhostMissing, sleep, until, within } from "../../../testing/devhost";
import { distinctKeyColours, ledHex, useDevhostKeyboards, nextDisconnect } from "../../testing/devhostConnection";

const missing = devhostMissing();

// Twelve colours per frame: few enough to be sent unquantised.
const frameColours = (n: number) => distinctKeyColours(HERO68_MODEL, n, 12);

const NOT_RESTORED = "Nếu đèn chưa trở lại, hãy mở driver AULA để chọn lại hiệu ứng.";

describe.skipIf(missing)("the HERO68 HE against the devhost", () => {
  const devhost = useDevhostKeyboards(["hero68he"], { hero68he: { "other-edition": 0, "colours-reversed": 0 } });
  const sim = () => devhost.sim("hero68he");
  const leds = () => devhost.leds("hero68he");
  const log = () => devhost.log("hero68he");
  const knob = (name: string, on: boolean) => devhost.option("hero68he", name, on ? 1 : 0);
  const newConnection = () => devhost.newConnection().connection;

  it("streams frames to the keys, restores the keyboard's own lighting on stop, reports the unplug", async () => {
    const connection = newConnection();
    const events: ConnectionEvent[] = [];
    connection.subscribe((event) => events.push(event));
    try {
      const own = await leds();
      await connection.connect();
      expect(connection.keyboard).toBe(HERO68_MODEL);
      expect(events.at(-1)).toEqual({ state: "connected", connected: true, model: HERO68_MODEL });

      const streamFrom = (await log()).length;
      await connection.beginStream();
      expect((await sim())?.state).toBe("software-lighting");

      const shows = (colours: Record<number, Rgb>) => (shown: string[]) =>
        HERO68_MODEL.keys.every((key) => shown[key.slot] === ledHex(colours[key.id]!));
      for (let n = 0; n < 20; n += 1) {
        const colours = frameColours(n);
        connection.pushFrame(buildLedFrame(colours, HERO68_MODEL.mapping, HERO68_MODEL));
        const tick = sleep(50);
        await until(leds, shows(colours), `frame ${n} on the keys`);
        await tick;
      }
      const last = frameColours(19);
      const shown = await leds();
      for (const key of HERO68_MODEL.keys) expect([key.label, shown[key.slot]]).toEqual([key.label, ledHex(last[key.id]!)]);
      // Each frame ends with one commit.
      const commits = (await log()).slice(streamFrom).filter((entry) => entry.hex.startsWith("09010000010000"));
      expect(commits).toHaveLength(20);

      await connection.stop();
      // Every packet of the stream was one the keyboard took.
      await devhost.host.noRefusals();
      expect(connection.connected).toBe(true);
      expect((await sim())?.state).toBe("own-lighting");
      expect(await leds()).toEqual(own);

      const disconnected = nextDisconnect(connection);
      await devhost.fault("hero68he", "unplug");
      const event = await within(disconnected, 5000, "disconnect");
      expect(event).toEqual({ state: "disconnected", connected: false, error: `HERO68 HE đã ngắt USB. ${NOT_RESTORED}` });
      expect(connection.connected).toBe(false);
    } finally {
      await connection.dispose();
    }
  }, 30_000);

  it.each([
    [
      "another edition's identity fails the connect",
      "other-edition",
      "Mẫu USB này chưa được hỗ trợ. Hiện chỉ nhận HERO68 HE bản có dây; chưa hỗ trợ Air, Mini, Pro hoặc Ultra.",
    ],
    ["colour replies in another order fail the start", "colours-reversed", "Bảng LED HERO68 HE không khớp yêu cầu."],
  ])("%s, leaving the keyboard in its own lighting", async (_name, option, text) => {
    await knob(option, true);
    const connection = newConnection();
    try {
      const result = await connection.connect().then(() => connection.beginStream()).then(
        () => "",
        (error: unknown) => (error instanceof Error ? error.message : String(error)),
      );
      expect(result).toBe(text);
      expect(connection.connected).toBe(false);
      expect((await sim())?.state).toBe("own-lighting");
    } finally {
      await connection.dispose();
    }
  }, 15_000);
});
