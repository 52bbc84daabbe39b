// The WIN60 SE: its packets and the adapter that drives them.
export { Win60SeAdapter, type Win60SeOptions } from "./adapter";
export {
  WIN60_SE_FRAME_BYTES,
  parseWin60SeLedMap,
  win60SeFramePackets,
  win60SeRequest,
} from "./packets";
