import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../../testing/deferred";
import { ExitProcedure, registerExitHook, type ExitHook } from "./exitProcedure";

// A procedure whose exit and failures are recorded with the virtual time they happened at.
function procedure(exit: () => Promise<unknown> = () => new Promise(() => {})) {
  const log: string[] = [];
  const exitCalls: number[] = [];
  const started = Date.now();
  const run = new ExitProcedure({
    exit: () => {
      exitCalls.push(Date.now() - started);
      return exit();
    },
    onStart: () => log.push("start"),
    onFailure: (error) => log.push(`failed: ${String(error)}`),
  });
  return { run, log, exitCalls };
}

describe("the exit procedure", () => {
  let unregister: (() => void) | undefined;
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    unregister?.();
    unregister = undefined;
    vi.useRealTimers();
  });

  it.each<[string, ExitHook | undefined, number]>([
    ["no hook: at once", undefined, 0],
    ["a hook that ends after 1200 ms", () => new Promise((resolve) => setTimeout(resolve, 1200)), 1200],
    ["a hook that rejects after 300 ms", () => new Promise((_, reject) => setTimeout(() => reject(new Error("x")), 300)), 300],
    ["a hook that never ends: after 5000 ms", () => new Promise(() => {}), 5000],
    ["a hook that ends after 7000 ms: after 5000 ms", () => new Promise((resolve) => setTimeout(resolve, 7000)), 5000],
  ])("asks the core to exit: %s", async (_, hook, at) => {
    if (hook) unregister = registerExitHook(hook);
    const { run, exitCalls, log } = procedure();
    void run.run();
    await vi.advanceTimersByTimeAsync(at === 0 ? 0 : at - 1);
    if (at > 0) expect(exitCalls).toEqual([]);
    await vi.advanceTimersByTimeAsync(at === 0 ? 0 : 1);
    expect(exitCalls).toEqual([at]);
    expect(log).toEqual(["start"]);
    // The limit's timer is gone once the hook has answered or the limit has passed.
    await vi.advanceTimersByTimeAsync(10_000);
    expect(exitCalls).toEqual([at]);
  });

  it("fails without asking the core when the hook throws before handing back its task", async () => {
    unregister = registerExitHook(() => {
      throw new Error("sync");
    });
    const { run, exitCalls, log } = procedure();
    await run.run();
    expect(exitCalls).toEqual([]);
    expect(log).toEqual(["start", "failed: Error: sync"]);
    expect(run.isRunning).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("clears its timer when the hook answers first", async () => {
    unregister = registerExitHook(() => Promise.resolve());
    const { run, exitCalls } = procedure();
    void run.run();
    await vi.advanceTimersByTimeAsync(0);
    expect(exitCalls).toEqual([0]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("is single entry: a second quit while one runs is ignored", async () => {
    const hook = vi.fn(() => new Promise<void>((resolve) => setTimeout(resolve, 1000)));
    unregister = registerExitHook(hook);
    const { run, exitCalls, log } = procedure();
    void run.run();
    await vi.advanceTimersByTimeAsync(500);
    void run.run();
    expect(run.isRunning).toBe(true);
    await vi.advanceTimersByTimeAsync(5000);
    expect(hook).toHaveBeenCalledTimes(1);
    expect(exitCalls).toEqual([1000]);
    expect(log).toEqual(["start"]);
  });

  it("can be started again after the core refused to exit", async () => {
    const hook = vi.fn(() => Promise.resolve());
    unregister = registerExitHook(hook);
    const refusal = deferred<unknown>();
    let answer = refusal.promise;
    const { run, log, exitCalls } = procedure(() => answer);
    void run.run();
    await vi.advanceTimersByTimeAsync(0);
    refusal.reject("Unable to exit");
    await vi.advanceTimersByTimeAsync(0);
    expect(log).toEqual(["start", "failed: Unable to exit"]);
    expect(run.isRunning).toBe(false);

    answer = new Promise(() => {});
    void run.run();
    await vi.advanceTimersByTimeAsync(0);
    expect(hook).toHaveBeenCalledTimes(2);
    expect(exitCalls).toEqual([0, 0]);
    expect(log).toEqual(["start", "failed: Unable to exit", "start"]);
  });
});

describe("registerExitHook", () => {
  it("keeps the newest hook; an older registration's unregister leaves it in place", async () => {
    const calls: string[] = [];
    const first = registerExitHook(async () => void calls.push("first"));
    const second = registerExitHook(async () => void calls.push("second"));
    first();
    await new ExitProcedure({ exit: async () => calls.push("exit"), onFailure: () => {} }).run();
    expect(calls).toEqual(["second", "exit"]);

    second();
    calls.length = 0;
    await new ExitProcedure({ exit: async () => calls.push("exit"), onFailure: () => {} }).run();
    expect(calls).toEqual(["exit"]);
  });
});
