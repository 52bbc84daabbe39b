// Every keyboard family through the interface's whole streaming path (connection manager, the
// family's adapter, device facade, bridge and its HTTP transport, the real core in the devhost)
// against its simulated keyboard, one family after another:
// - frames pushed at the player's 50 ms tick for 10 s, and how many of them the keyboard got;
// - then a new frame pushed as soon as each frame is written, so that one always waits, and the
//   time one frame takes, set against the family's protocol floor: its own waits plus 1 ms per
//   report on the wire.
import { installDevhostPage, startDevhost, type SimKeyboard, type WireEntry } from "../../ui/testing/devhost";
import { measured, reportsOfCall, resultLine, samples } from "../../ui/testing/benchFigures.mjs";
import type { DesktopHidBridge } from "../../ui/device/desktopHid";
import type { HidDeviceEntry } from "../../ui/device/hidTypes";
import {
  F75_MODEL,
  HERO68_MODEL,
  K1_MODEL,
  NEWSTAR_MODEL,
  NOVA75_MODEL,
  S75_PRO_MODEL,
  MAD60_MODEL,
  WIN60_MODEL,
  WIN60_SE_MODEL,
  type KeyboardModel,
  type KeyColors,
} from "../../ui/keyboards/models";

const TICK_MS = 50;
const RUN_MS = 10_000;
// Long enough for some forty frames of the slowest family.
const SATURATED_MS = 2_000;
const DELIVERY_GOAL = 0.99;
const FLOOR_GOAL = 1.5;
// Families slower than this are held to their floor, not to the tick.
const TICK_BOUND_MS = 45;

interface Floor {
  ms: number;
  why: string;
}

const FLOORS: Record<string, Floor> = {
  win60he: { ms: 24, why: "8 reports, each followed by a 2 ms wait: 8 x (2 + 1)" },
  win60se: { ms: 38, why: "4 reports back to back, then a 34 ms wait: 34 + 4" },
  mad60he: { ms: 40, why: "10 colour writes, each after a 2 ms wait and echoed before the next: 10 x (2 + 1 + 1)" },
  hero68he: { ms: 34, why: "frames start at least 34 ms apart; the at most 25 reports of one fit inside" },
  newstar: { ms: 13, why: "61 LEDs in 4 chunks, each answered, then a 5 ms pause: 4 x 2 + 5" },
  s75pro: { ms: 43, why: "31 ms of waits (5 after LIVE, 2 before each of 8 packets, 5 before and after END) + 12 reports" },
  nova75: { ms: 41, why: "15 ms of waits around LIVE and END, 7 x 2 ms inside the block + 12 reports" },
  f75: { ms: 1, why: "one feature report per frame, awaited, no waits" },
  k1: { ms: 51, why: "one feature report per frame, then a 50 ms wait" },
};

// One row per family: its simulated keyboard in the devhost, its model, and the report that
// completes a frame (report id first, as the keyboard's wire log writes it).
interface Family {
  sim: string;
  model: KeyboardModel;
  frameEnd: RegExp;
}

const FAMILIES: readonly Family[] = [
  { sim: "win60he", model: WIN60_MODEL, frameEnd: /^010f000007/ },
  { sim: "win60se", model: WIN60_SE_MODEL, frameEnd: /^00..060600010404/ },
  { sim: "mad60he", model: MAD60_MODEL, frameEnd: /^000742040707/ },
  { sim: "hero68he", model: HERO68_MODEL, frameEnd: /^09010000010000/ },
  { sim: "newstar", model: NEWSTAR_MODEL, frameEnd: /^061da8000f/ },
  // END: report 0, 04 02, then zeros.
  { sim: "s75pro", model: S75_PRO_MODEL, frameEnd: /^00040200*$/ },
  { sim: "nova75", model: NOVA75_MODEL, frameEnd: /^00040200*$/ },
  // One report 6 per frame, after the frame header.
  { sim: "f75", model: F75_MODEL, frameEnd: /^0608000001007a01/ },
  { sim: "k1", model: K1_MODEL, frameEnd: /^0608000001007a01/ },
];

// The devhost names a keyboard after its family, whatever its product id.
const nameOf = (family: Family) => family.sim.split(":")[0]!;

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, Math.max(0, ms)));

// Twelve colours a frame, so that no family has to coarsen them (the HERO68 HE would), each
// frame's differing from the one before.
function colours(model: KeyboardModel, n: number): KeyColors {
  const table: Record<number, readonly [number, number, number]> = {};
  for (const key of model.keys) {
    const group = key.slot % 12;
    table[key.id] = [(group * 20 + n) % 256, (n * 7) % 256, (group * 3 + 2 * n) % 256];
  }
  return table;
}

// The frames the keyboard completed: a frame's reports run from the report after the previous
// frame's end to its own end. A keyboard that is sent the same frame again until a new one
// comes gets it once.
function framesCompleted(log: readonly WireEntry[], frameEnd: RegExp): number {
  let frames = 0;
  let previous = "";
  let current: string[] = [];
  for (const entry of log) {
    // Only what the host sent: a feature read's request carries no frame.
    if (entry.kind === "feature-get") continue;
    current.push(entry.hex);
    if (!frameEnd.test(entry.hex)) continue;
    const frame = current.join(" ");
    if (frame !== previous) frames += 1;
    previous = frame;
    current = [];
  }
  return frames;
}

interface Outcome {
  family: Family;
  floor: Floor;
  ticks: number;
  delivered: number;
  frameMs: number;
}

// What the bench does once a report that completes a frame has been written.
interface FrameWatch {
  frameEnd: RegExp;
  written(): void;
}

// The bridge, telling the watch of every frame it completes.
function watchedBridge(inner: DesktopHidBridge, watch: () => FrameWatch): DesktopHidBridge {
  return {
    listen: (handler) => inner.listen(handler),
    async invoke(command, args) {
      const result = await inner.invoke(command, args);
      const { frameEnd, written } = watch();
      // A lone write, or a paced frame of several reports that the core sends in one call.
      if (reportsOfCall(command, args).some((report) => frameEnd.test(report))) written();
      return result;
    },
  };
}

async function main() {
  const missing = FAMILIES.filter((family) => !(nameOf(family) in FLOORS)).map((family) => family.sim);
  if (missing.length > 0) throw new Error(`no protocol floor for ${missing.join(", ")}`);
  const host = await startDevhost(FAMILIES.map((family) => family.sim));
  try {
    installDevhostPage(host.origin);
    // Loaded once the page points at the devhost: the bridge picks its transport when it loads.
    const { desktopHidBridge } = await import("../../ui/device/desktopHidBridge");
    const { DesktopHid } = await import("../../ui/device/desktopHid");
    const { KeyboardConnection } = await import("../../ui/keyboards/connection/keyboardConnection");
    const { buildLedFrame } = await import("../../ui/keyboards/ledFrames");
    const sims = await host.get<SimKeyboard[]>("/sim");

    let watch: FrameWatch = { frameEnd: /$^/, written: () => {} };
    const bridge = watchedBridge(desktopHidBridge, () => watch);
    const outcomes: Outcome[] = [];

    for (const family of FAMILIES) {
      watch = { frameEnd: family.frameEnd, written: () => {} };
      const name = nameOf(family);
      const sim = sims.find((keyboard) => keyboard.name === name);
      if (!sim) throw new Error(`the devhost has no keyboard named ${name}`);
      // Keyboards of one id (the S75 Pro and the Nova75) are listed in the devhost's order.
      const sameIds = (vid: number, pid: number) => vid === sim.vid && pid === sim.pid;
      const rank = sims.slice(0, sims.indexOf(sim)).filter((other) => sameIds(other.vid, other.pid)).length;
      const choose = async (entries: readonly HidDeviceEntry[]) =>
        entries.filter((entry) => sameIds(entry.vendorId, entry.productId))[rank];
      const connection = new KeyboardConnection(new DesktopHid(bridge, choose));
      const frame = (n: number) => buildLedFrame(colours(family.model, n), family.model.mapping, family.model);
      try {
        await connection.connect();
        await connection.beginStream();
        const log = () => host.get<WireEntry[]>(`/sim/${name}/log`);
        const before = (await log()).length;

        const ticks = RUN_MS / TICK_MS;
        const begin = performance.now();
        for (let tick = 0; tick < ticks; tick += 1) {
          await sleep(begin + tick * TICK_MS - performance.now());
          connection.pushFrame(frame(tick));
        }
        // The last frame on its way; read before the stop, whose restore may look like a frame.
        await sleep(4 * TICK_MS + FLOORS[name]!.ms);
        const delivered = framesCompleted((await log()).slice(before), family.frameEnd);

        // The frame written as another is pushed: the pump always finds the next one waiting.
        const ends: number[] = [];
        let n = ticks;
        watch = {
          frameEnd: family.frameEnd,
          written: () => {
            ends.push(performance.now());
            connection.pushFrame(frame(n++));
          },
        };
        connection.pushFrame(frame(n++));
        await sleep(SATURATED_MS);
        watch = { frameEnd: family.frameEnd, written: () => {} };
        // The first frame found the pump idle: timed from the end of the second.
        const timed = ends.slice(1);
        if (timed.length < 2) throw new Error(`${family.sim}: nothing was measured (${ends.length} frames seen written in ${SATURATED_MS} ms)`);
        const frameMs = (timed.at(-1)! - timed[0]!) / (timed.length - 1);
        await connection.stop();
        outcomes.push({ family, floor: FLOORS[name]!, ticks, delivered, frameMs });
      } finally {
        await connection.dispose();
      }
    }

    // A figure is worth nothing if a keyboard refused what it was sent.
    await host.noRefusals();
    const rows = outcomes.map(({ family, floor, ticks, delivered, frameMs }) => ({
      sim: family.sim,
      delivery: delivered / ticks,
      delivered,
      ticks,
      frameMs,
      floor,
      ratio: frameMs / floor.ms,
    }));
    console.log(`${RUN_MS / 1000} s at the ${TICK_MS} ms tick, then ${SATURATED_MS / 1000} s with the next frame always waiting`);
    console.log("family     delivered/ticks         ms/frame  floor  ratio  floor: why");
    for (const row of rows) {
      console.log(
        [
          row.sim.padEnd(10),
          `${row.delivered}/${row.ticks} = ${row.delivery.toFixed(3)}`.padEnd(22),
          row.frameMs.toFixed(1).padStart(9),
          `${row.floor.ms}`.padStart(6),
          row.ratio.toFixed(2).padStart(6),
          ` ${row.floor.why}${row.floor.ms >= TICK_BOUND_MS ? " (slower than the tick: held to its floor only)" : ""}`,
        ].join(" "),
      );
    }
    const tickBound = samples(
      rows.filter((row) => row.floor.ms < TICK_BOUND_MS),
      "frames per tick of the families held to the tick",
    );
    const worstDelivery = Math.min(...tickBound.map((row) => row.delivery));
    const worstRatio = Math.max(...rows.map((row) => measured(row.ratio, `${row.sim}: time per frame against its floor`)));
    console.log(resultLine("stream-families", worstDelivery, ">=", DELIVERY_GOAL));
    console.log(resultLine("stream-families-floor", worstRatio, "<=", FLOOR_GOAL));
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
