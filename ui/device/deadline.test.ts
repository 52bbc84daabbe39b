import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deadline, type Cancellation } from "./deadline";

// A cancellation that fails every wait registered with it.
function cancellation() {
  const waiters = new Set<(error: Error) => void>();
  const cancels: Cancellation = {
    add: (reject) => {
      waiters.add(reject);
      return () => waiters.delete(reject);
    },
  };
  const cancel = (error: Error) => [...waiters].forEach((reject) => reject(error));
  return { cancels, cancel, pending: () => waiters.size };
}

const settled = <T>(promise: Promise<T>) =>
  promise.then(
    (value) => ({ value }),
    (error: unknown) => ({ error: error instanceof Error ? error.message : error }),
  );

describe("deadline", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("passes the task's outcome on, or fails on time-out or cancellation, leaving nothing behind", async () => {
    const { cancels, cancel, pending } = cancellation();
    const options = { timeout: 1600, timeoutError: "too late", cancels };
    expect(await deadline(Promise.resolve(7), options)).toBe(7);
    await expect(deadline(Promise.reject(new Error("HID_IO")), options)).rejects.toThrow("HID_IO");
    const never = new Promise<number>(() => {});
    const late = settled(deadline(never, options));
    await vi.advanceTimersByTimeAsync(1599);
    expect(pending()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(await late).toEqual({ error: "too late" });
    const cancelled = settled(deadline(never, options));
    cancel(new Error("closed"));
    expect(await cancelled).toEqual({ error: "closed" });
    expect(vi.getTimerCount()).toBe(0);
    expect(pending()).toBe(0);
  });
});
