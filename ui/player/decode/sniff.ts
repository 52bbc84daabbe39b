import { UNSUPPORTED_TYPE_TEXT } from "./limits";

export type ImageType = "image/gif" | "image/png" | "image/jpeg" | "image/webp" | "image/bmp";

function startsWithAscii(bytes: Uint8Array, offset: number, text: string): boolean {
  if (bytes.length < offset + text.length) return false;
  for (let i = 0; i < text.length; i += 1) {
    if (bytes[offset + i] !== text.charCodeAt(i)) return false;
  }
  return true;
}

/** The picture type from the file's first bytes; the name and declared type of a file play no part. */
export function sniffImageType(bytes: Uint8Array): ImageType {
  if (startsWithAscii(bytes, 0, "GIF87a") || startsWithAscii(bytes, 0, "GIF89a")) return "image/gif";
  if (bytes[0] === 137 && startsWithAscii(bytes, 1, "PNG")) return "image/png";
  if (bytes[0] === 255 && bytes[1] === 216) return "image/jpeg";
  if (startsWithAscii(bytes, 0, "RIFF") && startsWithAscii(bytes, 8, "WEBP")) return "image/webp";
  if (startsWithAscii(bytes, 0, "BM")) return "image/bmp";
  throw new Error(UNSUPPORTED_TYPE_TEXT);
}
