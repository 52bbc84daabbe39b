// @vitest-environment node
// The HERO68 HE through the manager, the real facade and bridge, and the real core's report rules,
// against the devhost's simulated keyboard: frames show on its keys, a stop gives back the
// lighting it had, the refusals of its failure knobs, and an unplug.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { ConnectionEvent } from "../types";
import { HERO68_MODEL, type Rgb } from "../../models";
import { buildLedFrame } from "../../ledFrames";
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

const missing = devhostMissing();

// Twelve colours per frame (few enough to be sent unquantised), different from one frame to
// the next.
function frameColours(n: number): Record<number, Rgb> {
  const colours: Record<number, Rgb> = {};
  for (const key of HERO68_MODEL.keys) {
    const group = key.slot % 12;
    colours[key.id] = [(group * 20 + n) % 256, (n * 7) % 256, (group * 3 + 2 * n) % 256];
  }
  return colours;
}

const NOT_RESTORED = "Nếu đèn chưa trở lại, hãy mở driver AULA để chọn lại hiệu ứng.";

describe.skipIf(missing)("the HERO68 HE against the devhost", () => {
  let host: Devhost;
  let modules: ConnectionModules;

  beforeAll(async () => {
    host = await startDevhost(["hero68he"]);
    installDevhostPage(host.origin);
    modules = await connectionModules();
  });

  afterAll(async () => {
    await host?.stop();
  });

  const sim = async () => (await host.get<SimKeyboard[]>("/sim")).find((keyboard) => keyboard.name === "hero68he");
  const leds = () => host.get<string[]>("/sim/hero68he/leds");
  const log = () => host.get<WireEntry[]>("/sim/hero68he/log");
  const knob = (name: string, on: boolean) => host.post("/sim/hero68he/option", { name, value: on ? 1 : 0 });
  const newConnection = () =>
    new modules.KeyboardConnection(new modules.DesktopHid(modules.desktopHidBridge, async (entries) => entries[0]));

  it("streams frames to the keys, restores the keyboard's own lighting on stop, reports the unplug", async () => {
    const connection = newConnection();
    const events: ConnectionEvent[] = [];
    connection.subscribe((event) => events.push(event));
    try {
      const own = await leds();
      await connection.connect();
      expect(connection.keyboard).toBe(HERO68_MODEL);
      expect(events.at(-1)).toEqual({ state: "connected", connected: true, model: HERO68_MODEL });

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
      const commits = (await log()).filter((entry) => entry.hex.startsWith("09010000010000"));
      expect(commits).toHaveLength(20);

      await connection.stop();
      // Every packet of the stream was one the keyboard took.
      await host.noRefusals();
      expect(connection.connected).toBe(true);
      expect((await sim())?.state).toBe("own-lighting");
      expect(await leds()).toEqual(own);

      const disconnected = new Promise<ConnectionEvent>((resolve) =>
        connection.subscribe((event) => {
          if (event.state === "disconnected") resolve(event);
        }),
      );
      await host.post("/sim/hero68he/fault", { kind: "unplug" });
      const event = await within(disconnected, 5000, "disconnect");
      expect(event).toEqual({ state: "disconnected", connected: false, error: `HERO68 HE đã ngắt USB. ${NOT_RESTORED}` });
      expect(connection.connected).toBe(false);
    } finally {
      await connection.dispose();
      await host.post("/sim/hero68he/fault", { kind: "unplug", on: false });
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
      await knob(option, false);
    }
  }, 15_000);
});
