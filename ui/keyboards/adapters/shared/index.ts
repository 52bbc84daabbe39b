// What the keyboard adapters have in common.
export {
  AdapterFrame,
  disconnectReason,
  type AdapterFrameOptions,
  type FramePumpStyle,
  type OpenLimits,
} from "./adapterFrame";
export { CancelScope, cancellable, signalCancellation } from "./cancelScope";
export {
  declaresReport,
  findCollection,
  hasCollection,
  hasIds,
  hasWholeWord,
  nameOf,
  offersFeatureReports,
  spacedName,
  squeezedName,
  wordPattern,
  type CollectionNode,
  type CollectionRequirement,
  type CollectionTest,
  type DeviceEntryLike,
  type ReportKind,
  type ReportRequirement,
} from "./devicePredicates";
export { deadline, type Cancellation, type DeadlineOptions, type MonotonicClock } from "../../../device/deadline";
export { DEFAULT_REPLY_TIMEOUT_MS, exchange, inputReport, type ExchangeOptions, type InputReport } from "./exchange";
export { closeQuietly, failureText, isHidErrorCode } from "./failures";
export { FramePump, type FramePumpOptions } from "./framePump";
export { evenlyPaced, sendPacedFrame, type PacedFrame } from "./pacedFrame";
export {
  adapterRuntime,
  cryptoRandomBytes,
  sleep,
  systemClock,
  type AdapterClock,
  type AdapterRuntime,
  type AdapterRuntimeOptions,
  type RandomBytes,
} from "./runtime";
export { holdsConnection, StateEmitter } from "./stateEmitter";
