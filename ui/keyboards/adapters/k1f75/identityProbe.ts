// Asks a keyboard of the F75/K1 interface which of the two it is. A K1 may report the F75's
// product id under a generic name, and the two lay out their frames differently, so the name
// alone cannot decide. One try: retrying is the caller's choice.
import { deadline } from "../../../device/deadline";
import type { DesktopHidDevice } from "../../../device/desktopHid";
import type { KeyboardIdentity } from "../../connection/adapterChoice";
import { IDENTITY_CLOSED, IDENTITY_SILENT } from "../../messages";
import { signalCancellation } from "../shared/cancelScope";
import { DEFAULT_REPLY_TIMEOUT_MS } from "../shared/exchange";
import { closeQuietly } from "../shared/failures";
import { sleep, systemClock, type AdapterClock } from "../shared/runtime";
import { K1F75_REPORT_ID, identityRequest, parseIdentityReply } from "./reports";

// The keyboard needs this long between the request and the read of its answer.
const ANSWER_DELAY_MS = 20;

export interface IdentityProbeOptions {
  // Aborting ends the probe at once with IDENTITY_CLOSED and closes the device.
  signal?: AbortSignal;
  // For the whole exchange, open included.
  timeout?: number;
  // Leave the device open after a successful answer (it is closed after any failure).
  keepOpen?: boolean;
  clock?: AdapterClock;
}

export async function probeKeyboardIdentity(
  device: DesktopHidDevice,
  options: IdentityProbeOptions = {},
): Promise<KeyboardIdentity> {
  const { signal, keepOpen = false } = options;
  const clock = options.clock ?? systemClock;
  let failed = false;
  // Every step the exchange takes after the probe has given up fails instead of acting.
  const check = () => {
    if (failed || signal?.aborted) throw new Error(IDENTITY_CLOSED);
  };
  let exchangeSettled = false;
  const exchange = (async () => {
    check();
    if (!device.opened) await device.open();
    check();
    await device.sendFeatureReport(K1F75_REPORT_ID, identityRequest());
    await sleep(clock, ANSWER_DELAY_MS);
    check();
    const answer = await device.receiveFeatureReport(K1F75_REPORT_ID);
    check();
    return parseIdentityReply(answer);
  })().finally(() => {
    exchangeSettled = true;
  });
  try {
    const identity = await deadline(exchange, {
      timeout: options.timeout ?? DEFAULT_REPLY_TIMEOUT_MS,
      timeoutError: IDENTITY_SILENT,
      clock,
      cancels: signal ? signalCancellation(signal, IDENTITY_CLOSED) : undefined,
    });
    if (!keepOpen) await closeQuietly(device);
    return identity;
  } catch (error) {
    failed = true;
    await closeQuietly(device);
    // The exchange is still on its way (an open, a write or a read the keyboard has not
    // answered): whatever it opens by the time it ends is closed again.
    if (!exchangeSettled) exchange.catch(() => closeQuietly(device));
    throw error;
  }
}
