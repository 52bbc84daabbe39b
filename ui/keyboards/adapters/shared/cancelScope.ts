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
