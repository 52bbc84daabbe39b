// The K1's one report: a frame on feature report 6, under the F75's header. The header's slot
// count stays 122 although the K1 sends 126 slots: the keyboard and the core both expect
// exactly these seven bytes, and zeros after the frame.
import { K1_BAD_FRAME } from "../../messages";
import type { LedFrame } from "../../models";
import { frameReport } from "../k1f75/reports";

export const K1_SLOTS = 126;
export const K1_FRAME_BYTES = K1_SLOTS * 3;

export function k1FrameReport(frame: LedFrame): Uint8Array {
  if (frame.length !== K1_FRAME_BYTES) throw new Error(K1_BAD_FRAME);
  return frameReport(frame);
}
