// Walks the blocks of a GIF without decoding any pixels: the screen, every image descriptor with
// the graphic control that belongs to it, and where each frame's data lies. The file is outside
// input: every read is bounds-checked, and the only failure is UnreadableImageError.
import { MAX_FRAMES } from "./limits";
import { UnreadableImageError } from "./unreadable";

export type GifDisposal = "keep" | "background" | "previous";

export interface GifFrameLayout {
  readonly left: number;
  readonly top: number;
  readonly width: number;
  readonly height: number;
  readonly interlaced: boolean;
  /** Offset of the frame's colour table (local, else global); -1 when the file has none. */
  readonly paletteOffset: number;
  readonly paletteSize: number;
  /** Palette index drawn as transparent, or -1. */
  readonly transparentIndex: number;
  readonly disposal: GifDisposal;
  /** Microseconds, or null when no graphic control extension precedes the frame. */
  readonly durationUs: number | null;
  readonly lzwMinimumCodeSize: number;
  /** The data sub-blocks, from the first size byte; may be cut short by the end of the file. */
  readonly dataOffset: number;
  readonly dataEnd: number;
}

export interface GifLayout {
  /** The displayed size: the logical screen, grown to hold the first frame as browsers do. */
  readonly width: number;
  readonly height: number;
  /** In order; the walk stops after MAX_FRAMES + 1 of them, enough to refuse the file. */
  readonly frames: readonly GifFrameLayout[];
}

interface PendingControl {
  transparentIndex: number;
  disposal: GifDisposal;
  durationUs: number;
}

function u16(bytes: Uint8Array, offset: number): number {
  return bytes[offset]! | (bytes[offset + 1]! << 8);
}

/**
 * Skips data sub-blocks from `offset` (a size byte): the offset after the terminator, or -1 when
 * the file ends first.
 */
function skipSubBlocks(bytes: Uint8Array, offset: number): number {
  let p = offset;
  while (p < bytes.length) {
    const size = bytes[p]!;
    p += 1 + size;
    if (size === 0) return p;
  }
  return -1;
}

function disposalOf(packed: number): GifDisposal {
  const method = (packed >> 2) & 7;
  if (method === 2) return "background";
  // 4 is the old Netscape misprint of 3; browsers read it as "restore previous" too.
  if (method === 3 || method === 4) return "previous";
  return "keep";
}

export function readGifLayout(bytes: Uint8Array): GifLayout {
  if (bytes.length < 13) throw new UnreadableImageError("GIF screen descriptor cut short");
  let width = u16(bytes, 6);
  let height = u16(bytes, 8);
  const screenPacked = bytes[10]!;
  let p = 13;
  let globalOffset = -1;
  let globalSize = 0;
  if (screenPacked & 0x80) {
    globalSize = 2 << (screenPacked & 7);
    globalOffset = p;
    p += globalSize * 3;
    if (p > bytes.length) throw new UnreadableImageError("GIF colour table cut short");
  }

  const frames: GifFrameLayout[] = [];
  let pending: PendingControl | null = null;
  while (p < bytes.length) {
    const introducer = bytes[p]!;
    if (introducer === 0x21) {
      if (p + 1 >= bytes.length) break;
      const label = bytes[p + 1]!;
      if (label === 0xf9 && p + 7 < bytes.length && bytes[p + 2]! >= 4) {
        const packed = bytes[p + 3]!;
        pending = {
          disposal: disposalOf(packed),
          durationUs: u16(bytes, p + 4) * 10_000,
          transparentIndex: packed & 1 ? bytes[p + 6]! : -1,
        };
      }
      const end = skipSubBlocks(bytes, p + 2);
      if (end < 0) break;
      p = end;
    } else if (introducer === 0x2c) {
      if (p + 10 >= bytes.length) break;
      const descriptor = p;
      const packed = bytes[p + 9]!;
      let paletteOffset = globalOffset;
      let paletteSize = globalSize;
      p += 10;
      if (packed & 0x80) {
        paletteSize = 2 << (packed & 7);
        paletteOffset = p;
        p += paletteSize * 3;
        if (p >= bytes.length) break;
      }
      const lzwMinimumCodeSize = bytes[p]!;
      const dataOffset = p + 1;
      const end = skipSubBlocks(bytes, dataOffset);
      frames.push({
        left: u16(bytes, descriptor + 1),
        top: u16(bytes, descriptor + 3),
        width: u16(bytes, descriptor + 5),
        height: u16(bytes, descriptor + 7),
        interlaced: (packed & 0x40) !== 0,
        paletteOffset,
        paletteSize,
        transparentIndex: pending?.transparentIndex ?? -1,
        disposal: pending?.disposal ?? "keep",
        durationUs: pending ? pending.durationUs : null,
        lzwMinimumCodeSize,
        dataOffset,
        dataEnd: end < 0 ? bytes.length : end,
      });
      if (end < 0) break;
      p = end;
      pending = null;
      if (frames.length > MAX_FRAMES) break;
    } else {
      // The trailer, or stray bytes after the last block: browsers end the picture there.
      break;
    }
  }

  const first = frames[0];
  if (first) {
    // Like the browsers' decoders: a first frame that overhangs the screen enlarges it (files
    // with a zero or too small screen size are common); later frames are clipped to it.
    width = Math.max(width, first.left + first.width);
    height = Math.max(height, first.top + first.height);
  }
  if (width === 0 || height === 0) throw new UnreadableImageError("GIF has no picture area");
  return { width, height, frames };
}
