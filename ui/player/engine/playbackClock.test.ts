import { readFileSync } from "node:fs";
import path from "node:path";
import { runInNewContext } from "node:vm";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startPlaybackClock } from "./playbackClock";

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
      () => time,
    );

  beforeEach(() => {
    vi.useFakeTimers();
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

  it("falls back once to a 50 ms interval when the worker reports an error", () => {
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

describe("the playback clock worker script", () => {
  const script = readFileSync(path.resolve(__dirname, "../../../public/keyboard-config/playback-clock.js"), "utf8");

  // Runs the script against a fake worker global whose interval is recorded, not run.
  function load() {
    const intervals: { delay: number; run: () => void; cleared: boolean }[] = [];
    const posted: unknown[] = [];
    let closed = false;
    const self: { onmessage?: (event: { data: unknown }) => void; postMessage: (data: unknown) => void; close: () => void } =
      {
        postMessage: (data) => posted.push(data),
        close: () => (closed = true),
      };
    runInNewContext(script, {
      self,
      setInterval: (run: () => void, delay: number) => intervals.push({ run, delay, cleared: false }) - 1,
      clearInterval: (id: number) => {
        const interval = intervals[id];
        if (interval) interval.cleared = true;
      },
    });
    return { self, intervals, posted, closed: () => closed };
  }

  it("is stored with carriage-return line-feed line ends", () => {
    expect(script).toContain("\r\n");
    expect(script.replaceAll("\r\n", "")).not.toMatch(/[\r\n]/);
  });

  it("posts tick every 50 ms from its start, and stops and closes on stop", () => {
    const worker = load();
    expect(worker.intervals.map((interval) => interval.delay)).toEqual([50]);
    worker.intervals[0]?.run();
    worker.intervals[0]?.run();
    expect(worker.posted).toEqual(["tick", "tick"]);

    for (const other of ["STOP", { stop: true }, null, 1]) worker.self.onmessage?.({ data: other });
    expect([worker.intervals[0]?.cleared, worker.closed()]).toEqual([false, false]);
    worker.self.onmessage?.({ data: "stop" });
    expect([worker.intervals[0]?.cleared, worker.closed()]).toEqual([true, true]);
  });
});
