// The F75's reports: the configuration read and the frames on report 6, and the mode reports 57
// and 60 that switch its software lighting on and off (where the keyboard declares them).
import { F75_BAD_CONFIG, F75_BAD_FRAME } from "../../messages";
import type { LedFrame } from "../../models";
import { K1F75_HEADER_BYTES, featureReport, frameReport, startsWith, withoutReportId } from "../k1f75/reports";

export const F75_SLOTS = 122;
export const F75_FRAME_BYTES = F75_SLOTS * 3;
export const F75_CONFIG_BYTES = 128;

export const MODE_REPORT_A = 57;
export const MODE_REPORT_B = 60;

const CONFIG_HEADER: readonly number[] = [0x84, 0x00, 0x00, 0x01, 0x00, 0x80, 0x00];
const CONFIG_TRAILER: readonly number[] = [0x5a, 0xa5];
// The configuration sits right after the header; its last two bytes are the trailer.
const TRAILER_AT = K1F75_HEADER_BYTES + F75_CONFIG_BYTES - CONFIG_TRAILER.length;
// A full report, or the header and configuration alone.
const CONFIG_LENGTHS = new Set([519, K1F75_HEADER_BYTES + F75_CONFIG_BYTES]);

export interface ModeStep {
  reportId: number;
  bytes: readonly number[];
}

// Entering software lighting takes three steps, 5 ms apart; one report leaves it.
export const ENTER_STEPS: readonly ModeStep[] = [
  { reportId: MODE_REPORT_A, bytes: [0x20, 0x06, 0x00, 0x01, 0x00] },
  { reportId: MODE_REPORT_B, bytes: [0x20, 0x01, 0x00] },
  { reportId: MODE_REPORT_A, bytes: [0x20, 0x06, 0x01, 0x01, 0x00] },
];
export const LEAVE_STEP: ModeStep = { reportId: MODE_REPORT_B, bytes: [0x20, 0x00, 0x00] };

export function f75ConfigRequest(): Uint8Array {
  return featureReport(CONFIG_HEADER);
}

export function modeReport(step: ModeStep): Uint8Array {
  return featureReport(step.bytes);
}

export function f75FrameReport(frame: LedFrame): Uint8Array {
  if (frame.length !== F75_FRAME_BYTES) throw new Error(F75_BAD_FRAME);
  return frameReport(frame);
}

const hex = (bytes: ArrayLike<number>) =>
  bytes.length === 0
    ? "—"
    : Array.from(bytes, (value) => value.toString(16).toUpperCase().padStart(2, "0")).join(" ");

// The 128 configuration bytes of the answer to the configuration read; the failure names what
// came instead, for a user's report.
export function parseF75Config(answer: DataView | ArrayLike<number>): Uint8Array {
  const asRead = answer instanceof DataView ? new Uint8Array(answer.buffer, answer.byteOffset, answer.byteLength) : Uint8Array.from(answer);
  const body = withoutReportId(asRead);
  if (
    CONFIG_LENGTHS.has(body.length) &&
    startsWith(body, CONFIG_HEADER) &&
    startsWith(body, CONFIG_TRAILER, TRAILER_AT)
  ) {
    return body.slice(K1F75_HEADER_BYTES, K1F75_HEADER_BYTES + F75_CONFIG_BYTES);
  }
  const trailer = body.length >= TRAILER_AT + CONFIG_TRAILER.length ? hex(body.subarray(TRAILER_AT, TRAILER_AT + 2)) : "—";
  throw new Error(
    F75_BAD_CONFIG.replace("{0}", String(asRead.length)).replace("{1}", hex(asRead.subarray(0, 8))).replace("{2}", trailer),
  );
}
