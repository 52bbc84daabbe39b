// What tells the Nova75 apart from the S75 Pro inside one adapter: its name in the texts, its key
// list, and where its firmware needs more patience or gives more to go on.
import { isNova75Device, isS75ProDevice } from "../../connection/deviceMatchers";
import { NOVA75_MODEL, S75_PRO_MODEL, type KeyboardKey } from "../../models";
import type { DeviceEntryLike } from "../shared/devicePredicates";

export interface S75Profile {
  // Put for "S75 Pro" in the adapter's texts.
  readonly label: string;
  readonly keys: readonly KeyboardKey[];
  readonly accepts: (entry: DeviceEntryLike) => boolean;
  // A LIVE acknowledgement of 20/00 means "not yet" and is read again.
  readonly pollZeroLiveAck: boolean;
  // Waits before each END retry after a frame; none: the default 35, 35 ms.
  readonly liveEndRetryDelays?: readonly number[];
  // Failures carry the Nova75 tag with the adapter's stage and timings.
  readonly diagnostics: boolean;
  // Frames go to the core as one 512-byte block, which it sends as the eight reports.
  readonly nativeBlock: boolean;
  // An END still busy after its retries redoes the frame once instead of ending the stream.
  readonly recoverEndBusy: boolean;
}

export const S75_PRO_PROFILE: S75Profile = Object.freeze({
  label: "S75 Pro",
  keys: S75_PRO_MODEL.keys,
  accepts: isS75ProDevice,
  pollZeroLiveAck: false,
  diagnostics: false,
  nativeBlock: false,
  recoverEndBusy: false,
});

export const NOVA75_PROFILE: S75Profile = Object.freeze({
  label: "Nova75",
  keys: NOVA75_MODEL.keys,
  accepts: isNova75Device,
  pollZeroLiveAck: true,
  liveEndRetryDelays: Object.freeze([20, 40, 80, 160, 200, 200, 300]),
  diagnostics: true,
  nativeBlock: true,
  recoverEndBusy: true,
});
