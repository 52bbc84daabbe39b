// The wired HERO68 HE: its packets and the adapter that drives them.
export { Hero68Adapter, type Hero68Options } from "./adapter";
export {
  HERO68_FRAME_BYTES,
  HERO68_KEY_IDS,
  hero68FramePackets,
  hero68Packet,
} from "./packets";
