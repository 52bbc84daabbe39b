// One request and its answer on an open device, under the deadline every awaited step runs under.
import { deadline } from "../../../device/deadline";
import type { DesktopHidDevice, HidInputReportEvent } from "../../../device/desktopHid";
import type { CancelScope } from "./cancelScope";
import type { AdapterClock } from "./runtime";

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

export interface ExchangeOptions<T> {
  // DEFAULT_REPLY_TIMEOUT_MS unless given.
  timeout?: number;
  // The text of the failure when the time runs out.
  timeoutError: string;
  clock?: AdapterClock;
  // Where a disconnect can fail the wait; its error becomes the wait's failure.
  cancels?: CancelScope;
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
  let onReport: (event: HidInputReportEvent) => void = () => {};
  const answered = new Promise<T>((resolve, reject) => {
    let answer: { value: T } | null = null;
    let sent = !awaitSend;
    onReport = (event) => {
      if (answer) return;
      let value: T | undefined;
      try {
        value = match(inputReport(event));
      } catch (error) {
        reject(error);
        return;
      }
      if (value === undefined) return;
      answer = { value };
      if (sent) resolve(value);
    };
    device.addEventListener("inputreport", onReport);
    let sending: Promise<unknown>;
    try {
      sending = send();
    } catch (error) {
      sending = Promise.reject(error);
    }
    sending.then(
      () => {
        sent = true;
        if (answer) resolve(answer.value);
      },
      (error: unknown) => reject(error),
    );
  });
  return deadline(answered, {
    timeout: options.timeout ?? DEFAULT_REPLY_TIMEOUT_MS,
    timeoutError: options.timeoutError,
    clock: options.clock,
    cancels: options.cancels,
  }).finally(() => device.removeEventListener("inputreport", onReport));
}
