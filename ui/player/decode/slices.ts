// Decoding on the page's thread gives the thread back often enough for the page to paint and
// answer input: work runs in slices, and a pause lets every waiting task run.
// The module itself, not the kit's index: the decode worker's script bundles this file.
import { nextTask } from "../../kit/nextTask";

/** Longest stretch decoding keeps the thread before it pauses. */
export const SLICE_MS = 20;

export interface Scheduler {
  /** A monotonic clock in ms. */
  now(): number;
  /** Settles after the tasks waiting on this thread (painting, input, timers) had their turn. */
  pause(): Promise<void>;
}

function pauseForTasks(): Promise<void> {
  return new Promise((resolve) => nextTask(resolve));
}

export const threadScheduler: Scheduler = { now: () => performance.now(), pause: pauseForTasks };

/** A checkpoint to await between pieces of work: it pauses once the current slice is used up. */
export function createSlicer(scheduler: Scheduler): () => Promise<void> {
  let sliceStart = scheduler.now();
  return async () => {
    if (scheduler.now() - sliceStart < SLICE_MS) return;
    await scheduler.pause();
    sliceStart = scheduler.now();
  };
}
