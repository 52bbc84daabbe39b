// Frames delivered to a simulated WIN60 HE per frame pushed at the player's 50 ms tick, through
// the interface's whole streaming path: connection manager, WIN60 HE adapter, device facade,
// bridge and its HTTP transport, the real core in the devhost. Beside it: the share of the tick
// spent building and sending a frame (from the call that carries its first packet to the answer
// to the one that carries its last: one paced call of all eight, or eight lone writes), and the
// frame's USB time, from the keyboard's own arrival times, against the protocol's floor.
import { installDevhostPage, startDevhost, win60FramePackets, type WireEntry } from "../../ui/testing/devhost";
import { mean, reportsOfCall, resultLine } from "../../ui/testing/benchFigures.mjs";
import type { DesktopHidBridge } from "../../ui/device/desktopHid";
import type { KeyColors } from "../../ui/keyboards/models";

const TICK_MS = 50;
const RUN_MS = 10_000;
const GOAL = 0.99;
const FRAME_REPORTS = 8;
const PACING_MS = 2;

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, Math.max(0, ms)));

// A call to the core that carried frame packets: their indexes, and when it was made and answered.
interface FrameCall {
  indexes: number[];
  start: number;
  end: number;
}

// The frame packets (command 0x0F) among a call's reports, by their index.
const framePacketIndexes = (command: string, args: Record<string, unknown>) =>
  reportsOfCall(command, args)
    .filter((report) => report.startsWith("010f"))
    .map((report) => Number.parseInt(report.slice(6, 10), 16));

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

    // The calls that carry frame packets as the facade hands them to the bridge, with the time
    // each took.
    const calls: FrameCall[] = [];
    const bridge: DesktopHidBridge = {
      listen: (handler) => desktopHidBridge.listen(handler),
      async invoke(command, args) {
        const indexes = framePacketIndexes(command, args);
        if (indexes.length === 0) return desktopHidBridge.invoke(command, args);
        const start = performance.now();
        try {
          return await desktopHidBridge.invoke(command, args);
        } finally {
          calls.push({ indexes, start, end: performance.now() });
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

    // Sending one frame: from the call carrying its packet 0 to the answer to the one carrying
    // its last packet, when its packets went out whole and in order.
    const sendTimes: number[] = [];
    let first: FrameCall | undefined;
    let next = 0;
    for (const call of calls) {
      if (call.indexes[0] === 0) [first, next] = [call, 0];
      if (!first || call.indexes.some((index, at) => index !== next + at)) {
        first = undefined;
        continue;
      }
      next += call.indexes.length;
      if (next === FRAME_REPORTS) {
        sendTimes.push(call.end - first.start);
        first = undefined;
      }
    }
    // The USB time of a frame, from the keyboard's arrival times: packet 0 to packet 7 is seven
    // periods of a packet and its pacing wait; the frame is eight of them.
    const isPacket = (entry: WireEntry, index: number) => win60FramePackets([entry], index).length > 0;
    const usbTimes: number[] = [];
    let packet0: WireEntry | undefined;
    for (const entry of log) {
      if (isPacket(entry, 0)) packet0 = entry;
      if (packet0 && isPacket(entry, FRAME_REPORTS - 1)) {
        usbTimes.push(((entry.us - packet0.us) / 1000 / (FRAME_REPORTS - 1)) * FRAME_REPORTS);
        packet0 = undefined;
      }
    }
    const floor = FRAME_REPORTS * PACING_MS;
    const build = mean(buildTimes, "building a frame");
    const send = mean(sendTimes, "sending a frame (no call carried a whole frame)");
    const usb = mean(usbTimes, "USB time of a frame (no whole frame in the keyboard's log)");

    // A figure is worth nothing if the keyboard refused what it was sent.
    await host.noRefusals();
    console.log(`ticks pushed: ${ticks} over ${(RUN_MS / 1000).toFixed(0)} s at ${TICK_MS} ms`);
    console.log(`frames delivered (frame packet 7 in /sim/win60he/log): ${delivered}`);
    console.log(`frames delivered per tick pushed: ${ratio.toFixed(3)}`);
    console.log(
      `building ${build.toFixed(2)} ms + sending ${send.toFixed(2)} ms per frame (${sendTimes.length} frames, ${calls.length} calls): ${((build + send) / TICK_MS).toFixed(3)} of the ${TICK_MS} ms tick`,
    );
    console.log(
      `USB time per frame ${usb.toFixed(2)} ms against the ${floor} ms floor (${FRAME_REPORTS} reports, ${PACING_MS} ms pacing): ${(usb / floor).toFixed(3)}`,
    );
    console.log(resultLine("stream-win60he", ratio, ">=", GOAL));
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
