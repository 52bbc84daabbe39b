// At most `limit` jobs at once; the others wait their turn in order. A job whose signal aborts
// while it waits leaves the queue without ever running.

export type LimitedRunner = <T>(job: () => Promise<T>, signal: AbortSignal) => Promise<T>;

export function createConcurrencyLimit(limit: number): LimitedRunner {
  let running = 0;
  const waiting: (() => void)[] = [];

  const release = () => {
    running -= 1;
    waiting.shift()?.();
  };

  const acquire = (signal: AbortSignal): Promise<void> => {
    signal.throwIfAborted();
    if (running < limit) {
      running += 1;
      return Promise.resolve();
    }
    return new Promise<void>((resolve, reject) => {
      const start = () => {
        signal.removeEventListener("abort", onAbort);
        running += 1;
        resolve();
      };
      const onAbort = () => {
        const index = waiting.indexOf(start);
        if (index >= 0) waiting.splice(index, 1);
        reject(signal.reason);
      };
      waiting.push(start);
      signal.addEventListener("abort", onAbort, { once: true });
    });
  };

  return async (job, signal) => {
    await acquire(signal);
    try {
      return await job();
    } finally {
      release();
    }
  };
}
