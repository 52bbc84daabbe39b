// A time limit on any awaited step, and the monotonic clock it runs on. The facade puts it on
// every core command; the keyboard adapters on every answer they wait for.

export interface MonotonicClock {
  // Monotonic milliseconds: a wall clock set back must not stall keep-alives or deadlines.
  now(): number;
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

// Looks the timer functions up at each call, so that a test's fake timers are the ones used.
export const systemClock: MonotonicClock = {
  now: () => performance.now(),
  setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof globalThis.setTimeout>),
};

// Something that can end a wait early: it takes the wait's reject function and returns the
// function that removes it again.
export interface Cancellation {
  add(reject: (error: Error) => void): () => void;
}

export interface DeadlineOptions {
  timeout: number;
  // The failure when the time runs out: a text, or a function asked at that moment.
  timeoutError: string | (() => Error);
  clock?: MonotonicClock | undefined;
  // Its error becomes the wait's failure.
  cancels?: Cancellation | undefined;
}

// Settles like the task, unless the time runs out or the wait is cancelled first. The task is
// not stopped; what it does later is ignored.
export function deadline<T>(task: Promise<T>, options: DeadlineOptions): Promise<T> {
  const clock = options.clock ?? systemClock;
  const timedOut = () => {
    const { timeoutError } = options;
    return typeof timeoutError === "string" ? new Error(timeoutError) : timeoutError();
  };
  return new Promise<T>((resolve, reject) => {
    let settled = false;
    const finish = (settle: () => void) => {
      if (settled) return;
      settled = true;
      clock.clearTimeout(timer);
      removeCancel?.();
      settle();
    };
    const timer = clock.setTimeout(() => finish(() => reject(timedOut())), options.timeout);
    const removeCancel = options.cancels?.add((error) => finish(() => reject(error)));
    task.then(
      (value) => finish(() => resolve(value)),
      (error: unknown) => finish(() => reject(error)),
    );
  });
}
