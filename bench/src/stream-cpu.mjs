// Processor use of the program and its web process together (from /proc: user and system time
// of corvessa-simulated and its WebKitWebProcess children), streaming the rainbow GIF to a
// simulated WIN60 HE from the program's own window at 1280x800 for 30 s with the preview on
// screen in the image view, then 30 s hidden in the notification area. In cores.
import { familyNamed, openStreaming, sleep } from "./window-stream.mjs";

const RUN_MS = 30_000;
const SETTLE_MS = 1_000;

const run = await openStreaming(familyNamed("win60he"));
try {
  await sleep(SETTLE_MS);
  await run.setImageView(true);
  const visible = await run.measure(RUN_MS);
  await run.hide();
  await sleep(SETTLE_MS);
  const hidden = await run.measure(RUN_MS);
  await run.noRefusals();
  const show = (m) => `${m.cores.toFixed(3)} cores, ${m.perTick.toFixed(3)} frames per tick (${m.webProcesses} web process)`;
  console.log(`on screen: ${show(visible)}`);
  console.log(`hidden: ${show(hidden)}`);
  console.log(`RESULT stream-cpu-hidden ${hidden.cores.toFixed(3)} goal <= 0.10`);
  console.log(`RESULT stream-cpu-visible ${visible.cores.toFixed(3)} goal <= 0.50`);
} finally {
  await run.close();
}
process.exit(0);
