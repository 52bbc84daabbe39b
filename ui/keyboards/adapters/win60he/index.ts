// The WIN60 HE and WIN68 HE: their packets and the adapter that drives them.
export { Win60HeAdapter, type Win60HeOptions } from "./adapter";
export { WIN60_FRAME_BYTES, win60FramePackets, win60KeepAlivePacket, win60ModePacket } from "./packets";
