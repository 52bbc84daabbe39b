// Decoding on the page's thread gives the thread back often enough for the page to paint and
// answer input: work runs in slices, and a pause lets every waiting task run.

/** Longest stretch decoding keeps the thread before it pauses. */
export const SLICE_MS = 20;

export interface Scheduler {
  /** A monotonic clock in ms. */
  now(): number;
  /** Settles after the tasks waiting on this thread (painting, input, timers) had their turn. */
  pause(): Promise<void>;
}

function pauseForTasks(): Promise<void> {
  // A message task is not clamped as nested timers are (4 ms each from the fifth level on).
  if (typeof MessageChannel === "function") {
    return new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        resolve();
      };
      channel.port2.postMessage(null);
    });
  }
  return new Promise((resolve) => setTimeout(resolve, 0));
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
