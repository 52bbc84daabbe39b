// The GravaStar Mercury K1: its frame report and the adapter that drives it.
export { K1Adapter, type K1Options } from "./adapter";
export { K1_FRAME_BYTES, k1FrameReport } from "./packets";
