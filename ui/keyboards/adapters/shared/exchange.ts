// One request and its answer on an open device, and the deadline every awaited step runs under.
import type { DesktopHidDevice, HidInputReportEvent } from "../../../device/desktopHid";
import type { CancelScope } from "./cancelScope";
import { systemClock, type AdapterClock } from "./runtime";

export const DEFAULT_REPLY_TIMEOUT_MS = 1600;

export interface InputReport {
  reportId: number;
  // A copy: the matcher may keep it.
  data: Uint8Array;
}

export function inputReport(event: HidInputReportEvent): InputReport {
  const view = event.data;
  return { reportId: event.reportId, data: new Uint8Array(view.buffer, view.byteOffset, view.byteLength).slice() };
}

interface Timed {
  timeout?: number;
  // The text of the failure when the time runs out.
  timeoutError: string;
  clock?: AdapterClock;
  // Where a disconnect can fail the wait; its error becomes the wait's failure.
  cancels?: CancelScope;
}

export interface ExchangeOptions<T> extends Timed {
  device: DesktopHidDevice;
  // Sends the request. It is called after the listener is in place, so an answer that arrives
  // before the write has returned is not missed.
  send: () => Promise<unknown>;
  // The answer to this request, or undefined for a report that is not it (the wait goes on).
  // Throwing fails the exchange: a report that is the answer but malformed.
  match: (report: InputReport) => T | undefined;
  // Whether the exchange also waits for the write to be confirmed (default) or settles on the
  // answer alone. A failed write fails the exchange either way while it is unsettled.
  awaitSend?: boolean;
}

export function exchange<T>(options: ExchangeOptions<T>): Promise<T> {
  const { device, send, match, awaitSend = true } = options;
  const clock = options.clock ?? systemClock;
  return new Promise<T>((resolve, reject) => {
    let settled = false;
    let answer: { value: T } | null = null;
    let sent = !awaitSend;
    let timer: unknown = null;
    let removeCancel: (() => void) | null = null;

    const onReport = (event: HidInputReportEvent) => {
      if (settled || answer) return;
      let value: T | undefined;
      try {
        value = match(inputReport(event));
      } catch (error) {
        fail(error);
        return;
      }
      if (value === undefined) return;
      answer = { value };
      if (sent) succeed(value);
    };
    const cleanUp = () => {
      settled = true;
      device.removeEventListener("inputreport", onReport);
      if (timer !== null) clock.clearTimeout(timer);
      removeCancel?.();
    };
    const succeed = (value: T) => {
      if (settled) return;
      cleanUp();
      resolve(value);
    };
    const fail = (error: unknown) => {
      if (settled) return;
      cleanUp();
      reject(error);
    };

    device.addEventListener("inputreport", onReport);
    timer = clock.setTimeout(() => fail(new Error(options.timeoutError)), options.timeout ?? DEFAULT_REPLY_TIMEOUT_MS);
    removeCancel = options.cancels?.add(fail) ?? null;

    let sending: Promise<unknown>;
    try {
      sending = send();
    } catch (error) {
      sending = Promise.reject(error);
    }
    sending.then(
      () => {
        sent = true;
        if (answer) succeed(answer.value);
      },
      (error: unknown) => fail(error),
    );
  });
}

// Settles like the task, unless the time runs out or the scope is cancelled first. The task is
// not stopped; what it does later is ignored.
export function deadline<T>(task: Promise<T>, options: Timed): Promise<T> {
  const clock = options.clock ?? systemClock;
  return new Promise<T>((resolve, reject) => {
    let settled = false;
    const finish = (settle: () => void) => {
      if (settled) return;
      settled = true;
      clock.clearTimeout(timer);
      removeCancel?.();
      settle();
    };
    const timer = clock.setTimeout(
      () => finish(() => reject(new Error(options.timeoutError))),
      options.timeout ?? DEFAULT_REPLY_TIMEOUT_MS,
    );
    const removeCancel = options.cancels?.add((error) => finish(() => reject(error)));
    task.then(
      (value) => finish(() => resolve(value)),
      (error: unknown) => finish(() => reject(error)),
    );
  });
}
