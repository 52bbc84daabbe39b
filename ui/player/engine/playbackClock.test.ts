import { readFileSync } from "node:fs";
import path from "node:path";
import { runInNewContext } from "node:vm";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startAimedTimer, startPlaybackClock } from "./playbackClock";

class FakeWorker {
  static made: FakeWorker[] = [];
  static refuse = false;
  terminated = false;
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;

  constructor(
    readonly url: string,
    readonly options: WorkerOptions,
  ) {
    if (FakeWorker.refuse) throw new DOMException("blocked", "SecurityError");
    FakeWorker.made.push(this);
  }
  postMessage() {
    throw new Error("the engine never posts to its clock");
  }
  terminate() {
    this.terminated = true;
  }
  tick() {
    this.onmessage?.(new MessageEvent("message", { data: "tick" }));
  }
}

describe("startPlaybackClock", () => {
  let time: number;
  let ticks: number[];
  let fallbacks: number;
  const start = () =>
    startPlaybackClock(
      (now) => ticks.push(now),
      () => fallbacks++,
      // The fake timers' time on top of the time a test sets.
      () => time + Date.now(),
    );

  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(0);
    FakeWorker.made = [];
    FakeWorker.refuse = false;
    vi.stubGlobal("Worker", FakeWorker);
    time = 1000;
    ticks = [];
    fallbacks = 0;
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it("starts the named worker, ticks at once and on every message, and nothing after the stop", () => {
    const stop = start();
    const [worker] = FakeWorker.made;
    expect(worker?.url).toBe("/keyboard-config/playback-clock.js");
    expect(worker?.options).toEqual({ name: "win60he-playback-clock" });
    expect(ticks).toEqual([1000]);
    time = 1050;
    worker?.tick();
    time = 1100;
    worker?.onmessage?.(new MessageEvent("message", { data: 7 }));
    expect(ticks).toEqual([1000, 1050, 1100]);
    vi.advanceTimersByTime(1000); // no page timer runs beside the worker
    expect(ticks).toHaveLength(3);

    stop();
    expect(worker?.terminated).toBe(true);
    worker?.tick();
    expect(ticks).toHaveLength(3);
    expect(fallbacks).toBe(0);
  });

  it("falls back once to a 50 ms timer when the worker reports an error", () => {
    const stop = start();
    const worker = FakeWorker.made[0];
    const error = new ErrorEvent("error", { cancelable: true });
    worker?.onerror?.(error);
    expect(error.defaultPrevented).toBe(true);
    expect(worker?.terminated).toBe(true);
    worker?.onerror?.(new ErrorEvent("error", { cancelable: true }));
    expect(fallbacks).toBe(1);
    vi.advanceTimersByTime(149);
    expect(ticks).toHaveLength(1 + 2);
    vi.advanceTimersByTime(1);
    expect(ticks).toHaveLength(1 + 3);
    stop();
    vi.advanceTimersByTime(500);
    expect(ticks).toHaveLength(4);
  });

  it("falls back at once when the worker cannot be created", () => {
    FakeWorker.refuse = true;
    const stop = start();
    expect(fallbacks).toBe(1);
    expect(ticks).toHaveLength(1);
    vi.advanceTimersByTime(100);
    expect(ticks).toHaveLength(3);
    stop();
  });
});

// Timers that fire when the test says, as late as it says, on a clock the test moves.
function lateTimers() {
  let time = 0;
  let pending: { at: number; run: () => void } | undefined;
  const ticks: number[] = [];
  return {
    ticks,
    now: () => time,
    setTimeout: (run: () => void, ms: number) => {
      pending = { at: time + ms, run };
      return pending;
    },
    clearTimeout: (timer: unknown) => {
      if (timer === pending) pending = undefined;
    },
    // Fires the armed timer `lateness` ms after it was due.
    fireLate(lateness: number) {
      const timer = pending;
      if (!timer) throw new Error("no timer armed");
      pending = undefined;
      time = timer.at + lateness;
      timer.run();
    },
    get armed() {
      return pending !== undefined;
    },
  };
}

// Each clock, started at time 0 on timers that fire late: ticks stay aimed at n x 50 ms, and a
// stall of 300 ms gives one tick and then the next slot, not the missed ticks in a burst.
const LATE_FIRINGS: [string, number[], number[]][] = [
  ["every firing 3 ms late", [3, 3, 3, 3, 3], [53, 103, 153, 203, 253]],
  ["a 300 ms stall", [0, 300, 0, 0], [50, 400, 450, 500]],
  ["a stall that ends just before a slot", [0, 249, 0], [50, 349, 350]],
];

describe("the fallback's aimed timer", () => {
  it.each(LATE_FIRINGS)("%s", (_, lateness, expected) => {
    const timers = lateTimers();
    const stop = startAimedTimer(() => timers.ticks.push(timers.now()), timers.now, timers);
    for (const late of lateness) timers.fireLate(late);
    expect(timers.ticks).toEqual(expected);
    stop();
    expect(timers.armed).toBe(false);
  });

  it("arms nothing more when a tick stops it", () => {
    const timers = lateTimers();
    const stop = startAimedTimer(() => stop(), timers.now, timers);
    timers.fireLate(0);
    expect(timers.armed).toBe(false);
  });
});

describe("the playback clock worker script", () => {
  const script = readFileSync(path.resolve(__dirname, "../../../public/keyboard-config/playback-clock.js"), "utf8");

  // Runs the script against a fake worker global on timers that the test fires.
  function load(timers = lateTimers()) {
    const posted: unknown[] = [];
    let closed = false;
    const self: { onmessage?: (event: { data: unknown }) => void; postMessage: (data: unknown) => void; close: () => void } =
      {
        postMessage: (data) => posted.push(data),
        close: () => (closed = true),
      };
    runInNewContext(script, {
      self,
      performance: { now: timers.now },
      setTimeout: timers.setTimeout,
      clearTimeout: timers.clearTimeout,
    });
    return { self, timers, posted, closed: () => closed };
  }

  it("is stored with carriage-return line-feed line ends", () => {
    expect(script).toContain("\r\n");
    expect(script.replaceAll("\r\n", "")).not.toMatch(/[\r\n]/);
  });

  it("posts tick every 50 ms from its start, and stops and closes on stop", () => {
    const worker = load();
    worker.timers.fireLate(0);
    worker.timers.fireLate(0);
    expect(worker.posted).toEqual(["tick", "tick"]);
    expect(worker.timers.now()).toBe(100);

    for (const other of ["STOP", { stop: true }, null, 1]) worker.self.onmessage?.({ data: other });
    expect([worker.timers.armed, worker.closed()]).toEqual([true, false]);
    worker.self.onmessage?.({ data: "stop" });
    expect([worker.timers.armed, worker.closed()]).toEqual([false, true]);
  });

  it.each(LATE_FIRINGS)("%s", (_, lateness, expected) => {
    const timers = lateTimers();
    const worker = load(timers);
    for (const late of lateness) {
      timers.fireLate(late);
      timers.ticks.push(timers.now());
    }
    expect(worker.posted).toHaveLength(expected.length);
    expect(timers.ticks).toEqual(expected);
  });
});
