// @vitest-environment node
// The manager over the real facade, bridge and HTTP transport, against the real core in the
// devhost with a simulated WIN60 HE.
import { describe, expect, it } from "vitest";
import type { ConnectionEvent } from "../adapters/types";
import { buildLedFrame } from "../ledFrames";
import { WIN60_MODEL, type Rgb } from "../models";
import { devhostMissing, sleep, until, win60FramePackets, within } from "../../testing/devhost";
import { ledHex, useDevhostKeyboards } from "../testing/devhostConnection";

const missing = devhostMissing();

// A colour for every key of frame `n`, different for every key and from one frame to the next.
function frameColours(n: number): Record<number, Rgb> {
  const colours: Record<number, Rgb> = {};
  for (const key of WIN60_MODEL.keys) colours[key.id] = [(key.id * 3 + n) % 256, (n * 5) % 256, (key.id * 7 + 2 * n) % 256];
  return colours;
}

describe.skipIf(missing)("the connection manager against the devhost", () => {
  const devhost = useDevhostKeyboards(["win60he"]);

  it("streams frames to the keyboard, gives it back its own lighting on stop, and reports its unplugging", async () => {
    const offered: string[] = [];
    const { connection, events } = devhost.newConnection((entries) => {
      offered.push(...entries.map((entry) => entry.productName));
      return entries[0];
    });
    const host = devhost.host;
    const sim = () => devhost.sim("win60he");
    const log = () => devhost.log("win60he");

    try {
      await connection.connect();
      expect(offered).toEqual(["AULA WIN60 HE"]);
      expect(connection.keyboard).toBe(WIN60_MODEL);
      expect(events.at(-1)).toEqual({ state: "connected", connected: true, model: WIN60_MODEL });
      // The WIN60 HE has its own lighting effects; their operations reach its adapter.
      expect(connection.onboardConnection).toBe(connection.adapter);

      const streamFrom = (await log()).length;
      await connection.beginStream();
      expect((await sim())?.state).toBe("software-lighting");

      // 40 frames, each at least one 50 ms tick after the one before and only once the keyboard
      // shows the one before: every key's colour at its slot of the WIN60 frame, frame by frame.
      const shows = (colours: Record<number, Rgb>) => (leds: string[]) =>
        WIN60_MODEL.keys.every((key) => leds[key.slot] === ledHex(colours[key.id]!));
      let leds: string[] = [];
      for (let n = 0; n < 40; n += 1) {
        const colours = frameColours(n);
        connection.pushFrame(buildLedFrame(colours));
        const tick = sleep(50);
        leds = await until(() => host.get<string[]>("/sim/win60he/leds"), shows(colours), `frame ${n} on the keys`);
        await tick;
      }
      expect(leds).toHaveLength(132);
      const last = frameColours(39);
      for (const key of WIN60_MODEL.keys) expect([key.label, leds[key.slot]]).toEqual([key.label, ledHex(last[key.id]!)]);
      // Each frame went out once, whole.
      const wire = (await log()).slice(streamFrom);
      expect(win60FramePackets(wire, 0)).toHaveLength(40);
      expect(win60FramePackets(wire, 7)).toHaveLength(40);

      await connection.stop();
      // Every packet of the stream was one the keyboard took.
      await host.noRefusals();
      expect(connection.streaming).toBe(false);
      expect(connection.connected).toBe(true);
      expect((await sim())?.state).toBe("own-lighting");
      expect((await log()).at(-1)).toMatchObject({ kind: "output", reportId: 1, hex: `0117000000020000${"00".repeat(56)}` });

      const disconnected = new Promise<ConnectionEvent>((resolve) =>
        connection.subscribe((event) => {
          if (event.state === "disconnected") resolve(event);
        }),
      );
      // The core ends the session with an event that names no error code, so the adapter reports
      // the unplugging in its own words.
      await host.post("/sim/win60he/fault", { kind: "unplug" });
      const event = await within(disconnected, 5000, "disconnect");
      const unplugged = "Bàn phím đã ngắt USB. Hãy cắm cáp và kết nối lại.";
      expect(event).toEqual({ state: "disconnected", connected: false, error: unplugged });
      expect(connection.connected).toBe(false);
      expect(connection.error).toBe(unplugged);
      expect(connection.onboardConnection).toBeUndefined();
      expect((await sim())?.state).toBe("unplugged");
    } finally {
      await connection.dispose();
    }
  }, 30_000);

  it("announces the failed write's code, not an unplugging, in every run", async () => {
    const { host, modules, page } = devhost;
    // One listener for the whole loop keeps the event stream open, so that every connect's
    // lighting reply reaches the page whenever the stream was opened.
    const unlisten = await modules.desktopHidBridge.listen(() => {});
    await page.eventStreams.at(-1)?.ready;
    const hid = new modules.DesktopHid(modules.desktopHidBridge, async (entries) => entries[0]);
    const announced: (string | undefined)[] = [];
    try {
      for (let run = 0; run < 20; run += 1) {
        await host.post("/sim/win60he/fault", { kind: "error", on: false });
        const connection = new modules.KeyboardConnection(hid);
        try {
          await connection.connect();
          await connection.beginStream();
          const disconnected = new Promise<ConnectionEvent>((resolve) =>
            connection.subscribe((event) => {
              if (event.state === "disconnected") resolve(event);
            }),
          );
          await host.post("/sim/win60he/fault", { kind: "error" });
          connection.pushFrame(buildLedFrame(frameColours(run)));
          const event = await within(disconnected, 5000, `disconnect in run ${run}`);
          announced.push(event.error);
        } finally {
          await connection.dispose();
        }
      }
    } finally {
      unlisten();
      await host.post("/sim/win60he/fault", { kind: "error", on: false });
    }
    expect(announced).toEqual(new Array(20).fill("HID_IO"));
  }, 60_000);
});
