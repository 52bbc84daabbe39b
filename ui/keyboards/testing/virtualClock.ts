// Time that moves only when a test says so. Timers run in time order, and every promise chain
// they start is settled before the next one fires.
import type { AdapterClock } from "../adapters/shared/runtime";

interface Timer {
  id: number;
  at: number;
  order: number;
  callback: () => void;
}

// One turn of the host's own event loop: every pending promise reaction runs before it ends.
function hostTurn(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof setImmediate === "function") setImmediate(resolve);
    else setTimeout(resolve, 0);
  });
}

export class VirtualClock implements AdapterClock {
  private time: number;
  private lastId = 0;
  private order = 0;
  private readonly timers = new Map<number, Timer>();

  constructor(start = 1000) {
    this.time = start;
  }

  now = (): number => this.time;

  setTimeout = (callback: () => void, ms: number): number => {
    const id = ++this.lastId;
    const delay = Number.isFinite(ms) && ms > 0 ? ms : 0;
    this.timers.set(id, { id, at: this.time + delay, order: ++this.order, callback });
    return id;
  };

  clearTimeout = (handle: unknown): void => {
    if (typeof handle === "number") this.timers.delete(handle);
  };

  get pendingTimers(): number {
    return this.timers.size;
  }

  // Lets everything that is ready run, without moving time.
  async settle(): Promise<void> {
    await hostTurn();
  }

  // Moves time forward by `ms`, firing every timer that falls due on the way.
  async advance(ms: number): Promise<void> {
    const end = this.time + ms;
    await this.settle();
    for (;;) {
      const next = this.nextDue(end);
      if (!next) break;
      this.timers.delete(next.id);
      this.time = Math.max(this.time, next.at);
      next.callback();
      await this.settle();
    }
    this.time = end;
    await this.settle();
  }

  // Advances until the promise has settled (or `limit` ms have passed), and returns its outcome.
  async run<T>(promise: Promise<T>, limit = 60_000): Promise<Outcome<T>> {
    const result = outcome(promise);
    let done = false;
    void result.then(() => {
      done = true;
    });
    const end = this.time + limit;
    await this.settle();
    while (!done && this.time < end) {
      const next = this.nextDue(end);
      if (!next) break;
      await this.advance(next.at - this.time);
    }
    await this.settle();
    if (!done) throw new Error(`still pending after ${limit} virtual ms`);
    return result;
  }

  private nextDue(end: number): Timer | undefined {
    let next: Timer | undefined;
    for (const timer of this.timers.values()) {
      if (timer.at > end) continue;
      if (!next || timer.at < next.at || (timer.at === next.at && timer.order < next.order)) next = timer;
    }
    return next;
  }
}

export type Outcome<T> = { ok: true; value: T } | { ok: false; error: unknown; message: string };

// A promise's outcome as a value, so that a test can let time pass before looking at a
// rejection without an unhandled-rejection warning.
export function outcome<T>(promise: Promise<T>): Promise<Outcome<T>> {
  return promise.then(
    (value) => ({ ok: true as const, value }),
    (error: unknown) => ({ ok: false as const, error, message: error instanceof Error ? error.message : String(error) }),
  );
}

// The outcome of a task that is still pending one virtual ms before `ms` from now and has
// settled at `ms`: a time limit neither shorter nor longer than it should be.
export async function settledAt<T>(clock: VirtualClock, task: Promise<T>, ms: number): Promise<Outcome<T>> {
  let settled = false;
  const result = outcome(task).finally(() => (settled = true));
  await clock.advance(ms - 1);
  if (settled) throw new Error(`settled before ${ms} ms`);
  await clock.advance(1);
  if (!settled) throw new Error(`not settled at ${ms} ms`);
  return result;
}
