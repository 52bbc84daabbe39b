// MAD 60 V2 with New Star firmware: its packets and the adapter that drives them.
export { NewStarAdapter, type NewStarOptions } from "./adapter";
export {
  NEWSTAR_FRAME_BYTES,
  expandNewStarFrame,
  newStarChunks,
  newStarPacket,
  parseNewStarIdentity,
  parseNewStarLedMap,
  parseNewStarReply,
} from "./packets";
