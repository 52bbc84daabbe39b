// The AULA F75: its reports and the adapter that drives them.
export { F75Adapter, type F75Options } from "./adapter";
export {
  ENTER_STEPS,
  F75_FRAME_BYTES,
  LEAVE_STEP,
  MODE_REPORT_A,
  MODE_REPORT_B,
  f75ConfigRequest,
  f75FrameReport,
  modeReport,
  parseF75Config,
} from "./packets";
