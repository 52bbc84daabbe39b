// The waits of one adapter that a disconnect or a failure must end at once, and the epoch that
// tells work begun before such a cancellation that it no longer counts.
export class CancelScope {
  epoch = 0;
  private readonly waiters = new Set<(error: Error) => void>();

  // Registers a wait's reject function; the returned function removes it again.
  add(reject: (error: Error) => void): () => void {
    this.waiters.add(reject);
    return () => {
      this.waiters.delete(reject);
    };
  }

  cancel(error: Error | string): void {
    this.epoch += 1;
    const reason = typeof error === "string" ? new Error(error) : error;
    const waiters = [...this.waiters];
    this.waiters.clear();
    for (const reject of waiters) reject(reason);
  }

  get pending(): number {
    return this.waiters.size;
  }
}

// An abort signal as a cancellation: aborting fails the wait with `error`.
export function signalCancellation(signal: AbortSignal, error: string): { add(reject: (error: Error) => void): () => void } {
  return {
    add(reject) {
      const onAbort = () => reject(new Error(error));
      signal.addEventListener("abort", onAbort, { once: true });
      return () => signal.removeEventListener("abort", onAbort);
    },
  };
}

// Settles like the task unless a cancellation comes first.
export function cancellable<T>(task: Promise<T>, cancels: CancelScope): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const remove = cancels.add(reject);
    task.then(
      (value) => {
        remove();
        resolve(value);
      },
      (error: unknown) => {
        remove();
        reject(error);
      },
    );
  });
}
