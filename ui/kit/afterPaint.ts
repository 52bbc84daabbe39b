// Runs `run` once the frame now being prepared has been painted: work that forces the engine to
// restyle or lay out (a focus, a measurement) then happens in a task of its own rather than inside
// the one that changed the page, which is painted first. A hidden window paints no frames, so a
// timer stands in for the frame after FALLBACK_MS. After the frame the work waits its turn behind
// the tasks already queued, as a message task, rather than going ahead of them as a timer may.
import { nextTask } from "./nextTask";

const FALLBACK_MS = 100;

export function afterPaint(run: () => void): void {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    clearTimeout(fallback);
    run();
  };
  const fallback = setTimeout(once, FALLBACK_MS);
  requestAnimationFrame(() => nextTask(once));
}
