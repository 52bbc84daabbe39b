// The smallest files that declare a picture size in each format's header; nothing after it.

const ascii = (text: string): number[] => [...text].map((c) => c.charCodeAt(0));
const le16 = (v: number): number[] => [v & 0xff, (v >> 8) & 0xff];
const le24 = (v: number): number[] => [v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff];
const le32 = (v: number): number[] => [v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff, (v >>> 24) & 0xff];
const be16 = (v: number): number[] => [(v >> 8) & 0xff, v & 0xff];
const be32 = (v: number): number[] => [(v >>> 24) & 0xff, (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff];

/** A GIF with the given screen and one frame descriptor per entry, each with a one-byte image. */
export function gifHeader(width: number, height: number, frames: readonly [number, number][] = [[1, 1]]): Uint8Array {
  const bytes = [...ascii("GIF89a"), ...le16(width), ...le16(height), 0x80, 0, 0, 0, 0, 0, 255, 255, 255];
  for (const [w, h] of frames) bytes.push(0x2c, 0, 0, 0, 0, ...le16(w), ...le16(h), 0, 2, 2, 0x4c, 0x01, 0);
  bytes.push(0x3b);
  return new Uint8Array(bytes);
}

export function pngHeader(width: number, height: number): Uint8Array {
  return new Uint8Array([137, ...ascii("PNG\r\n\x1a\n"), ...be32(13), ...ascii("IHDR"), ...be32(width), ...be32(height), 8, 6, 0, 0, 0, 0, 0, 0, 0]);
}

/** SOI, an APP0 segment, then a baseline (C0) or progressive (C2) frame header. */
export function jpegHeader(width: number, height: number, marker = 0xc0): Uint8Array {
  return new Uint8Array([
    0xff, 0xd8,
    0xff, 0xe0, ...be16(16), ...ascii("JFIF\0"), 1, 1, 0, 0, 1, 0, 1, 0, 0,
    0xff, marker, ...be16(17), 8, ...be16(height), ...be16(width), 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1,
  ]);
}

function riff(chunk: string, payload: number[]): Uint8Array {
  return new Uint8Array([...ascii("RIFF"), ...le32(payload.length + 12), ...ascii("WEBP"), ...ascii(chunk), ...le32(payload.length), ...payload]);
}

export function webpVp8Header(width: number, height: number): Uint8Array {
  return riff("VP8 ", [0x10, 0x02, 0x00, 0x9d, 0x01, 0x2a, ...le16(width), ...le16(height), 0, 0]);
}

export function webpVp8lHeader(width: number, height: number): Uint8Array {
  const bits = (width - 1) + (height - 1) * 0x4000;
  return riff("VP8L", [0x2f, ...le32(bits), 0]);
}

export function webpVp8xHeader(width: number, height: number, animated = false): Uint8Array {
  return riff("VP8X", [animated ? 0x12 : 0x10, 0, 0, 0, ...le24(width - 1), ...le24(height - 1)]);
}

export function bmpHeader(width: number, height: number): Uint8Array {
  return new Uint8Array([...ascii("BM"), ...le32(54), 0, 0, 0, 0, ...le32(54), ...le32(40), ...le32(width), ...le32(height), 1, 0, 24, 0, ...Array<number>(24).fill(0)]);
}

/** The OS/2 1.x header, whose width and height are 16-bit. */
export function bmpCoreHeader(width: number, height: number): Uint8Array {
  return new Uint8Array([...ascii("BM"), ...le32(26), 0, 0, 0, 0, ...le32(26), ...le32(12), ...le16(width), ...le16(height), 1, 0, 24, 0]);
}

export { frameBomb } from "./frameBomb.mjs";
