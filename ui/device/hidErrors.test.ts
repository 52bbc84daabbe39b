import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../testing/deferred";
import { toHidError, withDeadline } from "./hidErrors";

describe("withDeadline", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  // `at`: timer milliseconds until the command settles (3000 when only the deadline fires);
  // `clock`: what the monotonic clock reads by then; it runs ahead of the timers while the
  // process is suspended.
  const cases: {
    name: string;
    settle: "resolve" | "reject" | "never";
    at: number;
    clock: number;
    outcome: { value: string } | { error: string };
  }[] = [
    { name: "an answer after 2.5 s", settle: "resolve", at: 2500, clock: 2500, outcome: { value: "answer" } },
    { name: "an answer however late, before the timer", settle: "resolve", at: 2900, clock: 9000, outcome: { value: "answer" } },
    { name: "no answer: the timer on time", settle: "never", at: 3000, clock: 3000, outcome: { error: "HID_WRITE_TIMEOUT" } },
    { name: "no answer: the timer 1 s late", settle: "never", at: 3000, clock: 4000, outcome: { error: "HID_WRITE_TIMEOUT" } },
    { name: "no answer: the timer fires at 4.2 s", settle: "never", at: 3000, clock: 4200, outcome: { error: "HID_PLAYBACK_INTERRUPTED" } },
    { name: "a failure in time keeps its own error", settle: "reject", at: 1000, clock: 1000, outcome: { error: "HID_BUSY" } },
    { name: "a failure exactly 4 s after sending", settle: "reject", at: 2000, clock: 4000, outcome: { error: "HID_BUSY" } },
    { name: "a failure arriving after 4.5 s", settle: "reject", at: 2000, clock: 4500, outcome: { error: "HID_PLAYBACK_INTERRUPTED" } },
  ];

  it.each(cases)("$name", async ({ settle, at, clock, outcome }) => {
    let now = 100_000;
    const command = deferred<string>();
    const settled = withDeadline(command.promise, 3000, () => now).then(
      (value) => ({ value }),
      (error: unknown) => ({ error: error instanceof Error ? error.message : error }),
    );
    now += clock;
    await vi.advanceTimersByTimeAsync(at);
    if (settle === "resolve") command.resolve("answer");
    if (settle === "reject") command.reject("HID_BUSY");
    await vi.runAllTimersAsync();
    expect(await settled).toEqual(outcome);
  });

  it("ignores what the command does after the deadline", async () => {
    const command = deferred<string>();
    const settled = withDeadline(command.promise, 3000, () => 0).catch((error: Error) => error.message);
    await vi.advanceTimersByTimeAsync(3000);
    command.reject(new Error("HID_IO"));
    command.resolve("late");
    expect(await settled).toBe("HID_WRITE_TIMEOUT");
  });
});

describe("toHidError", () => {
  it.each([
    ["a code as text", "HID_BUSY", "HID_BUSY"],
    ["a code as an error's message", new Error("HID_STALE_SESSION"), "HID_STALE_SESSION"],
    ["underscores after the prefix", "HID_COMMAND_NOT_ALLOWED", "HID_COMMAND_NOT_ALLOWED"],
    ["a lower-case letter after the prefix", "HID_Busy", "HID_IO"],
    ["the prefix alone", "HID_", "HID_IO"],
    ["text before the prefix", "error: HID_BUSY", "HID_IO"],
    ["text after the code", "HID_BUSY\n", "HID_IO"],
    ["a digit in the code", "HID_BUSY2", "HID_IO"],
    ["a transport failure", new Error("hid_list: HTTP 500 without a reply"), "HID_IO"],
    ["a number", 42, "HID_IO"],
    ["nothing", undefined, "HID_IO"],
    ["an object with a code-like message", { message: "HID_BUSY" }, "HID_IO"],
  ])("%s", (_name, value, code) => {
    const error = toHidError(value);
    expect(error).toBeInstanceOf(Error);
    expect(error.message).toBe(code);
  });
});
