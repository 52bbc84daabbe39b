// The MAD60 HE, V2 and standard boards: their packets and the adapter that drives them.
export { Mad60Adapter, Mad60OriginalAdapter, Mad60V2Adapter, type Mad60Options, type Mad60Variant } from "./adapter";
export {
  MAD60_BLOCKS,
  MAD60_FRAME_BYTES,
  INFORMATION_READ,
  PROTOCOL_READ,
  colourReadPacket,
  informationWritePacket,
  mad60ColourWrites,
} from "./packets";
