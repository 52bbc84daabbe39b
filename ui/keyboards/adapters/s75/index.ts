// The S75 Pro and Nova75: their packets and the adapter that drives them.
export { Nova75Adapter, S75ProAdapter, type S75Options } from "./adapter";
export type { PageVisibility } from "./diagnostics";
export {
  NOVA75_BLOCK_BYTES,
  S75_FRAME_BYTES,
  nova75Block,
  parseS75Ack,
  s75CommandPacket,
  s75ReplyBytes,
  s75RgbPackets,
} from "./packets";
export { NOVA75_PROFILE, S75_PRO_PROFILE, type S75Profile } from "./profiles";
