// The picture's declared size, read from its header before anything is decoded, so that a small
// file that declares a huge picture is refused before a decoder allocates for it. The bytes are
// outside input: every reader checks its bounds, and the only failure is UnreadableImageError.
import { readGifLayout } from "./gifLayout";
import {
  DECODE_WORK_TEXT,
  FRAME_COUNT_TEXT,
  MAX_DECODE_PIXELS,
  MAX_FRAMES,
  MAX_PICTURE_PIXELS,
  PICTURE_TOO_LARGE_TEXT,
} from "./limits";
import type { ImageType } from "./sniff";
import { UnreadableImageError } from "./unreadable";

export interface PictureHeader {
  /** The displayed size. */
  readonly width: number;
  readonly height: number;
  /** More than one frame is declared (GIF) or the animation flag is set (WebP). */
  readonly animated: boolean;
  /**
   * The frames the file holds where its header tells (a GIF's, counted up to one past the most
   * allowed; 1 for a still), or null where only the decoder can tell (an animated WebP).
   */
  readonly frameCount: number | null;
  /** The largest area any single frame declares; the decoder allocates for it. */
  readonly largestFramePixels: number;
  /** Pixels decoding handles over all frames: for each, the larger of the screen and the frame. */
  readonly decodePixels: number;
}

function need(bytes: Uint8Array, length: number, what: string): void {
  if (bytes.length < length) throw new UnreadableImageError(`${what} cut short`);
}

function u16be(bytes: Uint8Array, offset: number): number {
  return (bytes[offset]! << 8) | bytes[offset + 1]!;
}

function u32be(bytes: Uint8Array, offset: number): number {
  return u16be(bytes, offset) * 0x10000 + u16be(bytes, offset + 2);
}

function u16le(bytes: Uint8Array, offset: number): number {
  return bytes[offset]! | (bytes[offset + 1]! << 8);
}

function u24le(bytes: Uint8Array, offset: number): number {
  return u16le(bytes, offset) + bytes[offset + 2]! * 0x10000;
}

function i32le(bytes: Uint8Array, offset: number): number {
  return u16le(bytes, offset) | (u16le(bytes, offset + 2) << 16);
}

function ascii(bytes: Uint8Array, offset: number, length: number): string {
  return String.fromCharCode(...bytes.subarray(offset, offset + length));
}

function still(width: number, height: number, what: string): PictureHeader {
  if (!(width > 0 && height > 0)) throw new UnreadableImageError(`${what} declares no picture area`);
  return { width, height, animated: false, frameCount: 1, largestFramePixels: width * height, decodePixels: width * height };
}

function readGif(bytes: Uint8Array): PictureHeader {
  const layout = readGifLayout(bytes);
  const screen = layout.width * layout.height;
  let largest = screen;
  let decodePixels = 0;
  for (const frame of layout.frames) {
    const area = frame.width * frame.height;
    largest = Math.max(largest, area);
    // Each frame is composed onto the whole screen, and all of its own data is decoded.
    decodePixels += Math.max(screen, area);
  }
  return {
    width: layout.width,
    height: layout.height,
    animated: layout.frames.length > 1,
    frameCount: layout.frames.length,
    largestFramePixels: largest,
    decodePixels,
  };
}

function readPng(bytes: Uint8Array): PictureHeader {
  need(bytes, 24, "PNG header");
  if (ascii(bytes, 12, 4) !== "IHDR") throw new UnreadableImageError("PNG does not start with IHDR");
  return still(u32be(bytes, 16), u32be(bytes, 20), "PNG");
}

// Start-of-frame markers: C0-CF except DHT (C4), JPG (C8) and DAC (CC).
function isStartOfFrame(marker: number): boolean {
  return marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;
}

function readJpeg(bytes: Uint8Array): PictureHeader {
  let p = 2;
  while (p < bytes.length) {
    // Decoders pass over stray bytes before a marker (with a warning), as they do over fill bytes.
    while (p < bytes.length && bytes[p] !== 0xff) p += 1;
    while (p < bytes.length && bytes[p] === 0xff) p += 1;
    if (p >= bytes.length) break;
    const marker = bytes[p]!;
    p += 1;
    if (marker === 0x00) continue; // FF 00 is a stuffed data byte, not a marker
    if ((marker >= 0xd0 && marker <= 0xd7) || marker === 0x01) continue; // markers without a length
    if (marker === 0xd9 || marker === 0xda) break; // end of image or scan data before any frame header
    need(bytes, p + 2, "JPEG segment");
    const length = u16be(bytes, p);
    if (length < 2) throw new UnreadableImageError("JPEG segment length");
    if (isStartOfFrame(marker)) {
      need(bytes, p + 7, "JPEG frame header");
      return still(u16be(bytes, p + 5), u16be(bytes, p + 3), "JPEG");
    }
    p += length;
  }
  throw new UnreadableImageError("JPEG has no frame header");
}

function readWebp(bytes: Uint8Array): PictureHeader {
  need(bytes, 20, "WebP header");
  const chunk = ascii(bytes, 12, 4);
  if (chunk === "VP8 ") {
    need(bytes, 30, "WebP VP8 header");
    if (bytes[23] !== 0x9d || bytes[24] !== 0x01 || bytes[25] !== 0x2a) {
      throw new UnreadableImageError("WebP VP8 start code");
    }
    return still(u16le(bytes, 26) & 0x3fff, u16le(bytes, 28) & 0x3fff, "WebP");
  }
  if (chunk === "VP8L") {
    need(bytes, 25, "WebP VP8L header");
    if (bytes[20] !== 0x2f) throw new UnreadableImageError("WebP VP8L signature");
    const bits = u16le(bytes, 21) + u16le(bytes, 23) * 0x10000;
    return still((bits & 0x3fff) + 1, (Math.floor(bits / 0x4000) & 0x3fff) + 1, "WebP");
  }
  if (chunk === "VP8X") {
    need(bytes, 30, "WebP VP8X header");
    const header = still(u24le(bytes, 24) + 1, u24le(bytes, 27) + 1, "WebP");
    const animated = (bytes[20]! & 0x02) !== 0;
    return { ...header, animated, frameCount: animated ? null : 1 };
  }
  throw new UnreadableImageError("WebP has no VP8, VP8L or VP8X chunk");
}

function readBmp(bytes: Uint8Array): PictureHeader {
  need(bytes, 18, "BMP header");
  const infoSize = u16le(bytes, 14) + u16le(bytes, 16) * 0x10000;
  if (infoSize === 12) {
    need(bytes, 22, "BMP core header");
    return still(u16le(bytes, 18), u16le(bytes, 20), "BMP");
  }
  if (infoSize < 16) throw new UnreadableImageError("BMP information header size");
  need(bytes, 26, "BMP information header");
  // A negative height means rows stored top-down; the picture is as tall either way.
  return still(i32le(bytes, 18), Math.abs(i32le(bytes, 22)), "BMP");
}

const READERS: Record<ImageType, (bytes: Uint8Array) => PictureHeader> = {
  "image/gif": readGif,
  "image/png": readPng,
  "image/jpeg": readJpeg,
  "image/webp": readWebp,
  "image/bmp": readBmp,
};

/** The declared size of a picture of the given (sniffed) type; throws UnreadableImageError. */
export function readPictureHeader(bytes: Uint8Array, type: ImageType): PictureHeader {
  return READERS[type](bytes);
}

/**
 * The declared size where it can be read for certain. A GIF is read by our own decoder, so a GIF
 * whose blocks cannot be walked is refused here (UnreadableImageError); any other picture whose
 * header this cannot read gives null and goes to the engine's decoder, which has the last word.
 */
export function readDeclaredPicture(bytes: Uint8Array, type: ImageType): PictureHeader | null {
  if (type === "image/gif") return readGif(bytes);
  try {
    return READERS[type](bytes);
  } catch (error) {
    if (error instanceof UnreadableImageError) return null;
    throw error;
  }
}

/** Refuses an animation of no frames or of more than the most allowed. */
export function refuseFrameCount(frameCount: number): void {
  if (frameCount === 0 || frameCount > MAX_FRAMES) throw new Error(FRAME_COUNT_TEXT);
}

/** Refuses a picture whose decoding would handle more pixels over all its frames than the bound. */
export function refuseHeavyPicture(decodePixels: number): void {
  if (decodePixels > MAX_DECODE_PIXELS) throw new Error(DECODE_WORK_TEXT);
}

/** Refuses a picture, or any frame of it, larger than the decoder may allocate for; nothing for an unread header. */
export function refuseOversizedPicture(header: PictureHeader | null): void {
  if (!header) return;
  if (header.width * header.height > MAX_PICTURE_PIXELS || header.largestFramePixels > MAX_PICTURE_PIXELS) {
    throw new Error(PICTURE_TOO_LARGE_TEXT);
  }
}

/**
 * Refuses, before any decoder sees the file, what its header already shows it cannot open, with
 * the text the decoder would give, in the decoder's order: the frame count first, then the size
 * of a frame, then the work of decoding them all. Nothing for an unread header.
 */
export function refuseDeclaredPicture(header: PictureHeader | null): void {
  if (!header) return;
  if (header.frameCount !== null) refuseFrameCount(header.frameCount);
  refuseOversizedPicture(header);
  refuseHeavyPicture(header.decodePixels);
}
