// The one-slot frame pump: a pushed frame replaces the one not yet begun, a frame once begun is
// sent whole, and only one run sends at a time. A slow keyboard thus lowers the frame rate
// instead of building a queue.

export interface FramePumpOptions<F> {
  // Sends one frame; the pump waits for it before taking the next.
  send: (frame: F) => Promise<void>;
  // Checked before every frame: false ends the run (streaming over, a stop in progress).
  canContinue: () => boolean;
  // Awaited before the next frame is taken, so that frames pushed meanwhile still count
  // (a minimum spacing between frames); `canContinue` is checked again after it.
  beforeFrame?: () => Promise<void>;
  // Keep the last frame after sending it, so that it goes out again every round until a newer
  // one replaces it or the slot is cleared.
  keepLatest?: boolean;
  // A failed send or wait ends the run here; the run itself never rejects, so that whoever
  // awaits it (a stop) does not inherit the stream's failure.
  onFailure: (error: unknown) => void | Promise<void>;
}

export class FramePump<F> {
  private pending: F | undefined;
  private run: object | undefined;
  private task: Promise<void> = Promise.resolve();

  constructor(private readonly options: FramePumpOptions<F>) {}

  get running(): boolean {
    return this.run !== undefined;
  }

  get hasPending(): boolean {
    return this.pending !== undefined;
  }

  push(frame: F): void {
    this.pending = frame;
    if (this.run) return;
    const run = {};
    this.run = run;
    this.task = this.drain(run);
  }

  // Drops the frame not yet begun; the frame in hand still finishes.
  clear(): void {
    this.pending = undefined;
  }

  // Resolves when the current run has ended (at once when none runs).
  idle(): Promise<void> {
    return this.run ? this.task : Promise.resolve();
  }

  private async drain(run: object): Promise<void> {
    const { send, canContinue, beforeFrame, keepLatest = false, onFailure } = this.options;
    let failure: { error: unknown } | undefined;
    try {
      while (this.pending !== undefined && canContinue()) {
        if (beforeFrame) {
          await beforeFrame();
          if (this.pending === undefined || !canContinue()) break;
        }
        const frame = this.pending;
        if (!keepLatest) this.pending = undefined;
        await send(frame);
      }
    } catch (error) {
      failure = { error };
    }
    if (failure) {
      // Still counted as running, so that a stop waits for the failure path too.
      try {
        await onFailure(failure.error);
      } catch {
        // The failure path reports through the adapter's state; nothing is left to tell.
      }
    }
    // Without a failure this is the same step as the last check, so a frame pushed after that
    // check starts a new run.
    if (this.run === run) this.run = undefined;
  }
}
