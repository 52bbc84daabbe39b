// The facade's error vocabulary and the time limit on every core command.
import { deadline, systemClock } from "./deadline";

export const HID_IO = "HID_IO";
export const HID_WRITE_TIMEOUT = "HID_WRITE_TIMEOUT";
export const HID_PLAYBACK_INTERRUPTED = "HID_PLAYBACK_INTERRUPTED";
export const HID_INVALID_REPORT = "HID_INVALID_REPORT";
export const HID_FRAME_DEADLINE = "HID_FRAME_DEADLINE";

export const DEFAULT_COMMAND_TIMEOUT_MS = 3000;

// A settlement this much later than the deadline means the process itself was held up
// (suspended, or its timers throttled), not that the keyboard was slow.
const SUSPENDED_MS = 1000;

const HID_CODE = /^HID_[A-Z_]+$/;

// Any rejection as an error whose message is a code: the core's codes pass unchanged, every
// other text (a refused or malformed call, a transport failure) becomes "HID_IO".
export function toHidError(value: unknown): Error {
  const text = typeof value === "string" ? value : value instanceof Error ? value.message : "";
  return new Error(HID_CODE.test(text) ? text : HID_IO);
}

// Settles like the given promise but rejects with "HID_WRITE_TIMEOUT" once `ms` have passed.
// The promise is not cancelled; what it does after the deadline is ignored. `now` is a
// monotonic clock, so a suspended process shows up as "HID_PLAYBACK_INTERRUPTED".
export function withDeadline<T>(
  promise: Promise<T>,
  ms: number,
  now: () => number = () => performance.now(),
): Promise<T> {
  const start = now();
  const suspended = () => now() - start > ms + SUSPENDED_MS;
  const task = promise.catch((error: unknown) => {
    throw suspended() ? new Error(HID_PLAYBACK_INTERRUPTED) : error;
  });
  return deadline(task, {
    timeout: ms,
    timeoutError: () => new Error(suspended() ? HID_PLAYBACK_INTERRUPTED : HID_WRITE_TIMEOUT),
    clock: { ...systemClock, now },
  });
}
