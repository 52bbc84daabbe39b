// @vitest-environment node
// The S75 Pro and the Nova75 through the connection manager, the real facade and bridge, and the
// real core in the devhost, against its simulated keyboards: the core's rules let the adapter's
// handshake and frames through, a streamed frame is what the keys show, the Nova75's block
// reaches the keyboard as its eight reports, a stop after a dropped frame stays a plain stop,
// and an unplug is reported.
import { describe, expect, it } from "vitest";
import { devhostMissing, sleep, until, within, type WireEntry } from "../../../testing/devhost";
import { distinctKeyColours, showsKeyColours, useDevhostKeyboards, nextDisconnect } from "../../testing/devhostConnection";
import { buildLedFrame } from "../../ledFrames";
import { NOVA75_MODEL, S75_PRO_MODEL } from "../../models";

const missing = devhostMissing();

// Feature report 0 as the wire log writes it, report id first.
const LIVE_HEX = `00${"04200000000000000800".padEnd(128, "0")}`;
const isCommand = (entry: WireEntry) => entry.kind === "feature-set" && entry.hex.startsWith("0004");
const isRgb = (entry: WireEntry) => entry.kind === "feature-set" && !entry.hex.startsWith("0004");

// The wire after the handshake as letters: L LIVE, E END, R an RGB report, g a read.
function wireFrames(entries: readonly WireEntry[]): string {
  const afterHandshake = entries.slice(entries.findIndex((entry) => entry.hex === LIVE_HEX));
  return afterHandshake
    .map((entry) => (entry.kind === "feature-get" ? "g" : entry.hex === LIVE_HEX ? "L" : isCommand(entry) ? "E" : "R"))
    .join("");
}

describe.skipIf(missing)("the S75 Pro and Nova75 against the devhost", () => {
  const devhost = useDevhostKeyboards(["s75pro", "nova75"], { s75pro: { "live-busy": 0 }, nova75: { "live-busy": 0 } });

  describe.each([
    ["s75pro", "AULA S75 Pro", S75_PRO_MODEL],
    ["nova75", "AULA-NOVA75", NOVA75_MODEL],
  ] as const)("the %s", (name, productName, model) => {
    const sim = () => devhost.sim(name);
    const leds = () => devhost.leds(name);
    const log = () => devhost.log(name);
    const option = (option: string, value: number) => devhost.option(name, option, value);
    // The core's answers to the Nova75 blocks: the milliseconds it took to send each as its reports.
    const blockMs: number[] = [];
    const newConnection = () => {
      const real = devhost.modules.desktopHidBridge;
      const bridge = {
        ...real,
        invoke: async (command: string, args: Record<string, unknown>) => {
          const result = await real.invoke(command, args);
          if (command === "hid_write_nova_frame") blockMs.push(result as number);
          return result;
        },
      };
      return devhost.newConnection((entries) => entries.find((entry) => entry.productName === productName), bridge);
    };
    const shows = (colours: ReturnType<typeof distinctKeyColours>) => showsKeyColours(model, colours);

    it("streams frames the keys show, sends nothing on stop, and reports the unplug", async () => {
      const { connection, events } = newConnection();
      try {
        await connection.connect();
        expect(connection.keyboard).toBe(model);
        expect(events.at(-1)).toEqual({ state: "connected", connected: true, model });

        await connection.beginStream();
        for (let n = 0; n < 15; n += 1) {
          const colours = distinctKeyColours(model, n);
          connection.pushFrame(buildLedFrame(colours, model.mapping, model));
          const tick = sleep(40);
          await until(leds, shows(colours), `frame ${n} on the keys`);
          await tick;
        }
        expect((await sim())?.state).toBe("software-lighting");
        // Each frame reached the keyboard as LIVE, eight RGB reports and END, each command read
        // back; on the Nova75 the eight came from one block the core sent within 100 ms.
        const frames = wireFrames(await until(log, (entries) => wireFrames(entries).endsWith("Eg"), "the last END read"));
        expect(frames).toMatch(/^(?:Lg+R{8}Eg+)+$/);
        if (model === NOVA75_MODEL) {
          expect(blockMs.length).toBe(frames.match(/R{8}/g)?.length);
          expect(blockMs.every((ms) => ms >= 0 && ms <= 100)).toBe(true);
        } else {
          expect(blockMs).toEqual([]);
        }

        await connection.stop();
        // Every packet of the stream was one the keyboard took.
        await devhost.host.noRefusals();
        expect(connection.connected).toBe(true);
        expect(events.at(-1)).toEqual({ state: "connected", connected: true, model });
        // Nothing goes out after the stop: a span in which nothing may happen.
        const afterStop = (await log()).length;
        await sleep(100);
        expect((await log()).length).toBe(afterStop);

        // Unplugged while frames flow: the next command fails, the keyboard has left the listing,
        // and the manager hears of an unplug. (A keyboard without input reports gives the core
        // nothing to notice an idle unplug by.)
        const restartFrom = (await log()).length;
        await connection.beginStream();
        const disconnected = nextDisconnect(connection);
        let n = 100;
        const pushing = setInterval(() => {
          connection.pushFrame(buildLedFrame(distinctKeyColours(model, (n += 1)), model.mapping, model));
        }, 20);
        try {
          await until(log, (entries) => entries.slice(restartFrom).some(isRgb), "frames flowing again");
          await devhost.fault(name, "unplug");
          const event = await within(disconnected, 5000, "disconnect");
          expect(event).toMatchObject({ state: "disconnected", connected: false });
          // The unplug text, on the Nova75 with its tag naming the disconnect as the source.
          if (model === NOVA75_MODEL) {
            expect(event.error).toMatch(/^Nova75 đã ngắt USB\. Hãy cắm cáp và kết nối lại\. \[Nova75v9 source=disconnect; /);
          } else {
            expect(event.error).toBe("S75 Pro đã ngắt USB. Hãy cắm cáp và kết nối lại.");
          }
        } finally {
          clearInterval(pushing);
        }
        expect(connection.connected).toBe(false);
        expect((await sim())?.state).toBe("unplugged");
      } finally {
        await connection.dispose();
      }
    }, 30_000);

    it("stops as a plain stop after a frame dropped for three busy LIVEs, and streams again", async () => {
      const { connection, events } = newConnection();
      try {
        await connection.connect();
        await connection.beginStream();
        const mark = (await log()).length;
        expect(await option("live-busy", 3)).toEqual({ ok: null });
        connection.pushFrame(buildLedFrame(distinctKeyColours(model, 1), model.mapping, model));
        const lives = (entries: WireEntry[]) => entries.slice(mark).filter((entry) => entry.hex === LIVE_HEX).length;
        // The third LIVE's answer read, the frame is dropped; the stop lets the frame in hand end.
        const answered = (entries: WireEntry[]) => /^(?:Lg+){3}/.test(wireFrames(entries.slice(mark)));
        await until(log, answered, "the third LIVE's answer");
        await connection.stop();
        const entries = (await log()).slice(mark);
        expect(entries.filter(isRgb)).toEqual([]);
        expect(entries.filter(isCommand).length).toBe(3);
        expect(connection.connected).toBe(true);
        expect(events.at(-1)).toEqual({ state: "connected", connected: true, model });

        await connection.beginStream();
        const colours = distinctKeyColours(model, 2);
        connection.pushFrame(buildLedFrame(colours, model.mapping, model));
        await until(leds, shows(colours), "the frame after the stop");
        await connection.stop();
        expect(events.at(-1)).toEqual({ state: "connected", connected: true, model });
      } finally {
        await connection.dispose();
      }
    }, 15_000);
  });
});
