// The 50 ms pace of the preview and of the LED stream. A worker keeps it while the window is
// hidden (the page's own timers drop to about one a second then); without a working worker the
// page's own timers, aimed the same way, are the fallback, and the caller is told once so it can say so.

export const PLAYBACK_CLOCK_URL = "/keyboard-config/playback-clock.js";
export const PLAYBACK_CLOCK_NAME = "win60he-playback-clock";
export const TICK_MS = 50;

export type StopClock = () => void;

// The timers the fallback runs on.
export interface ClockTimers {
  setTimeout: (run: () => void, ms: number) => unknown;
  clearTimeout: (timer: unknown) => void;
}

const pageTimers: ClockTimers = {
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
};

// Calls `tick` at start + n x 50 ms on the page's own timers, as the worker does on its thread:
// lateness never adds up, and a firing late by more than a tick gives one tick and then the next
// slot, not the missed ones in a burst. Returns the operation that cancels it.
export function startAimedTimer(tick: () => void, now: () => number, timers: ClockTimers = pageTimers): StopClock {
  const start = now();
  let slot = 0;
  let timer: unknown;
  const arm = () => {
    const at = now();
    slot = Math.max(slot + 1, Math.floor((at - start) / TICK_MS) + 1);
    timer = timers.setTimeout(fire, start + slot * TICK_MS - at);
  };
  const fire = () => {
    timer = undefined;
    tick();
    if (stopped) return;
    arm();
  };
  let stopped = false;
  arm();
  return () => {
    stopped = true;
    if (timer !== undefined) timers.clearTimeout(timer);
    timer = undefined;
  };
}

// Starts the clock, runs one tick at once, and returns the operation that stops it. Ticks get
// the monotonic time in ms; none arrives after the stop.
export function startPlaybackClock(
  onTick: (now: number) => void,
  onFallback: () => void,
  now: () => number = () => performance.now(),
): StopClock {
  let stopped = false;
  let worker: Worker | undefined;
  let fallbackTimer: StopClock | undefined;

  const tick = () => {
    if (!stopped) onTick(now());
  };

  const fallBack = () => {
    worker?.terminate();
    worker = undefined;
    if (stopped || fallbackTimer !== undefined) return;
    onFallback();
    fallbackTimer = startAimedTimer(tick, now);
  };

  try {
    const started = new Worker(PLAYBACK_CLOCK_URL, { name: PLAYBACK_CLOCK_NAME });
    worker = started;
    // Any message counts as a tick; the worker sends nothing else.
    started.onmessage = tick;
    started.onerror = (event: ErrorEvent) => {
      event.preventDefault();
      if (worker === started) fallBack();
    };
  } catch {
    fallBack();
  }

  tick();
  return () => {
    stopped = true;
    worker?.terminate();
    worker = undefined;
    fallbackTimer?.();
    fallbackTimer = undefined;
  };
}
