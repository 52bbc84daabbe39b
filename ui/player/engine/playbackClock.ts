// The 50 ms pace of the preview and of the LED stream. A worker keeps it while the window is
// hidden (the page's own timers drop to about one a second then); without a working worker the
// page's interval timer is the fallback, and the caller is told once so it can say so.

export const PLAYBACK_CLOCK_URL = "/keyboard-config/playback-clock.js";
export const PLAYBACK_CLOCK_NAME = "win60he-playback-clock";
export const TICK_MS = 50;

export type StopClock = () => void;

// Starts the clock, runs one tick at once, and returns the operation that stops it. Ticks get
// the monotonic time in ms; none arrives after the stop.
export function startPlaybackClock(
  onTick: (now: number) => void,
  onFallback: () => void,
  now: () => number = () => performance.now(),
): StopClock {
  let stopped = false;
  let worker: Worker | undefined;
  let interval: ReturnType<typeof setInterval> | undefined;

  const tick = () => {
    if (!stopped) onTick(now());
  };

  const fallBack = () => {
    worker?.terminate();
    worker = undefined;
    if (stopped || interval !== undefined) return;
    onFallback();
    interval = setInterval(tick, TICK_MS);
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
    if (interval !== undefined) clearInterval(interval);
    interval = undefined;
  };
}
