// Frames delivered to a simulated WIN60 HE per frame pushed at the player's 50 ms tick, through
// the interface's whole streaming path: connection manager, WIN60 HE adapter, device facade,
// bridge and its HTTP transport, the real core in the devhost. Beside it: the share of the tick
// spent building and sending a frame, and the frame's USB time against the protocol's floor.
import { installDevhostPage, startDevhost, win60FramePackets, type WireEntry } from "../../ui/testing/devhost";
import type { DesktopHidBridge } from "../../ui/device/desktopHid";
import type { KeyColors } from "../../ui/keyboards/models";

const TICK_MS = 50;
const RUN_MS = 10_000;
const GOAL = 0.99;
const FRAME_REPORTS = 8;
const PACING_MS = 2;

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, Math.max(0, ms)));

interface ReportTiming {
  index: number;
  start: number;
  end: number;
}

const mean = (values: readonly number[]) => values.reduce((sum, value) => sum + value, 0) / Math.max(1, values.length);

async function main() {
  const host = await startDevhost(["win60he"]);
  try {
    installDevhostPage(host.origin);
    // Loaded once the page points at the devhost: the bridge picks its transport when it loads.
    const { desktopHidBridge } = await import("../../ui/device/desktopHidBridge");
    const { DesktopHid } = await import("../../ui/device/desktopHid");
    const { KeyboardConnection } = await import("../../ui/keyboards/connection/keyboardConnection");
    const { buildLedFrame } = await import("../../ui/keyboards/ledFrames");
    const { WIN60_MODEL } = await import("../../ui/keyboards/models");

    // The frame reports as the facade hands them to the bridge, with the time each took.
    const reports: ReportTiming[] = [];
    const bridge: DesktopHidBridge = {
      listen: (handler) => desktopHidBridge.listen(handler),
      async invoke(command, args) {
        const data = args["data"];
        if (command !== "hid_write" || !Array.isArray(data) || data[0] !== 0x0f) return desktopHidBridge.invoke(command, args);
        const start = performance.now();
        try {
          return await desktopHidBridge.invoke(command, args);
        } finally {
          reports.push({ index: ((data[2] as number) << 8) | (data[3] as number), start, end: performance.now() });
        }
      },
    };

    const connection = new KeyboardConnection(new DesktopHid(bridge, async (entries) => entries[0]));
    await connection.connect();
    await connection.beginStream();

    const colours = (tick: number): KeyColors => {
      const table: Record<number, readonly [number, number, number]> = {};
      for (const key of WIN60_MODEL.keys) table[key.id] = [(key.id + tick) % 256, (tick * 3) % 256, (key.id * 5) % 256];
      return table;
    };

    const buildTimes: number[] = [];
    const ticks = RUN_MS / TICK_MS;
    const begin = performance.now();
    for (let tick = 0; tick < ticks; tick += 1) {
      await sleep(begin + tick * TICK_MS - performance.now());
      const started = performance.now();
      const frame = buildLedFrame(colours(tick));
      buildTimes.push(performance.now() - started);
      connection.pushFrame(frame);
    }
    // The last frame's reports are on their way.
    await sleep(4 * TICK_MS);
    await connection.stop();
    const log = await host.get<WireEntry[]>("/sim/win60he/log");
    await connection.dispose();

    const delivered = win60FramePackets(log, FRAME_REPORTS - 1).length;
    const ratio = delivered / ticks;

    // One frame: its reports 0..7 in a row.
    const frames: ReportTiming[][] = [];
    for (const report of reports) {
      if (report.index === 0) frames.push([]);
      frames.at(-1)?.push(report);
    }
    const whole = frames.filter((frame) => frame.length === FRAME_REPORTS);
    const sendTimes = whole.map((frame) => frame[FRAME_REPORTS - 1]!.end - frame[0]!.start);
    // Each report's period runs from its write to the next one's, pacing wait included; the
    // frame's USB time is eight of them.
    const usbTimes = whole.map(
      (frame) => ((frame[FRAME_REPORTS - 1]!.start - frame[0]!.start) / (FRAME_REPORTS - 1)) * FRAME_REPORTS,
    );
    const floor = FRAME_REPORTS * PACING_MS;
    const build = mean(buildTimes);
    const send = mean(sendTimes);

    // A figure is worth nothing if the keyboard refused what it was sent.
    await host.noRefusals();
    console.log(`ticks pushed: ${ticks} over ${(RUN_MS / 1000).toFixed(0)} s at ${TICK_MS} ms`);
    console.log(`frames delivered (frame packet 7 in /sim/win60he/log): ${delivered}`);
    console.log(`frames delivered per tick pushed: ${ratio.toFixed(3)}`);
    console.log(
      `building ${build.toFixed(2)} ms + sending ${send.toFixed(2)} ms per frame: ${((build + send) / TICK_MS).toFixed(3)} of the ${TICK_MS} ms tick`,
    );
    console.log(
      `USB time per frame ${mean(usbTimes).toFixed(2)} ms against the ${floor} ms floor (${FRAME_REPORTS} reports, ${PACING_MS} ms pacing): ${(mean(usbTimes) / floor).toFixed(3)}`,
    );
    console.log(`RESULT stream-win60he ${ratio.toFixed(3)} goal >= ${GOAL}`);
  } finally {
    await host.stop();
  }
}

main().then(
  () => process.exit(0),
  (error: unknown) => {
    console.error(error);
    process.exit(1);
  },
);
