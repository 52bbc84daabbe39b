// Processor use of the program and its web process together (from /proc: user and system time
// of corvessa-simulated and its WebKitWebProcess children), streaming the rainbow GIF to a
// simulated WIN60 HE from the program's own window at 1280x800 for 30 s with the preview on
// screen in the image view, then 30 s hidden in the notification area. In cores. Beside it, the
// network process, and the threads that used the most.
import os from "node:os";
import { familyNamed, openStreaming, sleep } from "./window-stream.mjs";
import { resultLine } from "../../ui/testing/benchFigures.mjs";

const RUN_MS = Number(process.env.STREAM_CPU_MS ?? 30_000);
const SETTLE_MS = 1_000;
// A stream that delivers fewer frames than this per tick is not the stream being measured: a
// keyboard that gets nothing costs nothing.
const FLOWING = 0.9;
const THREADS_SHOWN = 8;

// Fails when a reading cannot stand for the stream's processor use.
function checked(view, m) {
  if (m.webProcesses === 0) throw new Error(`${view}: no web process of the program was found; its share would be left out`);
  if (m.perTick < FLOWING) {
    throw new Error(`${view}: the keyboard got ${m.perTick.toFixed(3)} frames per tick, so this is not a stream's processor use`);
  }
  return m;
}

const run = await openStreaming(familyNamed("win60he"));
try {
  await sleep(SETTLE_MS);
  await run.setImageView(true);
  const visible = checked("on screen", await run.measure(RUN_MS));
  await run.hide();
  await sleep(SETTLE_MS);
  const hidden = checked("hidden", await run.measure(RUN_MS));
  await run.noRefusals();
  const [load] = os.loadavg();
  console.log(`machine: ${os.cpus().length} cores, load average ${load.toFixed(1)} over the last minute`);
  const show = (view, m) => {
    const { program, web, network } = m.processes;
    console.log(
      `${view}: ${m.cores.toFixed(3)} cores (program ${program.toFixed(3)}, web process ${web.toFixed(3)}; ` +
        `network process ${network.toFixed(3)} besides), ${m.perTick.toFixed(3)} frames per tick`,
    );
    const busiest = m.threads.slice(0, THREADS_SHOWN).map((thread) => `${thread.name} ${thread.cores.toFixed(3)}`);
    console.log(`${view}, busiest threads: ${busiest.join(", ")}`);
  };
  show("on screen", visible);
  show("hidden", hidden);
  console.log(resultLine("stream-cpu-hidden", hidden.cores, "<=", "0.10"));
  console.log(resultLine("stream-cpu-visible", visible.cores, "<=", "0.50"));
} finally {
  await run.close();
}
process.exit(0);
