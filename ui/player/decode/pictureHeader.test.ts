import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { readDeclaredPicture, readPictureHeader, refuseDeclaredPicture, refuseOversizedPicture } from "./pictureHeader";
import { sniffImageType, type ImageType } from "./sniff";
import {
  bmpCoreHeader,
  bmpHeader,
  frameBomb,
  gifHeader,
  jpegHeader,
  pngHeader,
  webpVp8Header,
  webpVp8lHeader,
  webpVp8xHeader,
} from "./testing/pictureHeaders";
import { UnreadableImageError } from "./unreadable";

const TOO_LARGE = "Kích thước ảnh quá lớn. Hãy thu nhỏ ảnh trước khi chọn.";
const TOO_HEAVY =
  "Ảnh động quá nặng: số khung hình nhân kích thước khung vượt giới hạn. Hãy giảm số khung hình hoặc thu nhỏ ảnh.";
const FRAME_COUNT = "GIF cần có từ 1 đến 1.500 khung hình.";

/** `bytes` with `stray` inserted at `at`. */
const inserted = (bytes: Uint8Array, at: number, stray: number[]) =>
  new Uint8Array([...bytes.slice(0, at), ...stray, ...bytes.slice(at)]);
// The frame header of jpegHeader starts at byte 20, after SOI and an APP0 segment of 16 bytes.
const JPEG_FRAME_AT = 20;

const headerCases: [string, Uint8Array, number, number][] = [
  ["GIF screen", gifHeader(300, 200), 300, 200],
  ["PNG IHDR", pngHeader(4000, 4000), 4000, 4000],
  ["JPEG SOF0", jpegHeader(640, 480), 640, 480],
  ["JPEG SOF2 (progressive)", jpegHeader(33, 17, 0xc2), 33, 17],
  // Both engines decode such a file: libjpeg warns of "extraneous bytes before marker" and goes on.
  ["JPEG with two stray bytes before a marker", inserted(jpegHeader(640, 480), JPEG_FRAME_AT, [0x00, 0x12]), 640, 480],
  ["JPEG with a stuffed FF 00 before a marker", inserted(jpegHeader(64, 48), JPEG_FRAME_AT, [0xff, 0x00]), 64, 48],
  ["WebP VP8", webpVp8Header(1000, 500), 1000, 500],
  ["WebP VP8L", webpVp8lHeader(16384, 1), 16384, 1],
  ["WebP VP8X", webpVp8xHeader(30000, 30000), 30000, 30000],
  ["BMP info header", bmpHeader(123, 45), 123, 45],
  ["BMP top-down", bmpHeader(123, -45), 123, 45],
  ["BMP core header", bmpCoreHeader(7, 9), 7, 9],
];

describe("readPictureHeader", () => {
  it.each(headerCases)("reads the declared size of %s", (_, bytes, width, height) => {
    const header = readPictureHeader(bytes, sniffImageType(bytes));
    expect([header.width, header.height]).toEqual([width, height]);
  });

  it("grows a GIF screen to hold its first frame and measures every frame", () => {
    const header = readPictureHeader(gifHeader(0, 0, [[20, 10], [4000, 4001]]), "image/gif");
    expect(header).toEqual({
      width: 20,
      height: 10,
      animated: true,
      frameCount: 2,
      largestFramePixels: 4000 * 4001,
      decodePixels: 200 + 4000 * 4001,
    });
  });

  it("marks an animated WebP", () => {
    expect(readPictureHeader(webpVp8xHeader(10, 10, true), "image/webp").animated).toBe(true);
    expect(readPictureHeader(webpVp8xHeader(10, 10, false), "image/webp").animated).toBe(false);
  });

  const unreadable: [string, Uint8Array, ImageType][] = [
    ["GIF without a screen descriptor", gifHeader(10, 10).slice(0, 9), "image/gif"],
    ["GIF with a zero screen and no frame", new Uint8Array([...gifHeader(0, 0, []).slice(0, 16)]), "image/gif"],
    ["PNG cut in its IHDR", pngHeader(10, 10).slice(0, 20), "image/png"],
    ["PNG whose first chunk is not IHDR", pngHeader(10, 10).map((b, i) => (i === 12 ? 0x78 : b)), "image/png"],
    ["PNG of width 0", pngHeader(0, 10), "image/png"],
    ["JPEG cut before its frame header", jpegHeader(10, 10).slice(0, 25), "image/jpeg"],
    ["JPEG with scan data before any frame header", new Uint8Array([0xff, 0xd8, 0xff, 0xda, 0, 2]), "image/jpeg"],
    ["JPEG with garbage between segments", new Uint8Array([0xff, 0xd8, 0x12, 0x34]), "image/jpeg"],
    ["JPEG with a segment length below 2", new Uint8Array([0xff, 0xd8, 0xff, 0xe0, 0, 1, 0, 0]), "image/jpeg"],
    ["JPEG of height 0", jpegHeader(10, 0), "image/jpeg"],
    ["WebP VP8 without its start code", webpVp8Header(10, 10).map((b, i) => (i === 24 ? 0 : b)), "image/webp"],
    ["WebP VP8L without its signature", webpVp8lHeader(10, 10).map((b, i) => (i === 20 ? 0 : b)), "image/webp"],
    ["WebP cut in VP8X", webpVp8xHeader(10, 10).slice(0, 26), "image/webp"],
    ["WebP with an unknown first chunk", new Uint8Array([...webpVp8xHeader(1, 1).slice(0, 12), 0x41, 0x4c, 0x50, 0x48, 0, 0, 0, 0]), "image/webp"],
    ["BMP cut in its header", bmpHeader(10, 10).slice(0, 20), "image/bmp"],
    ["BMP with an unknown header size", bmpHeader(10, 10).map((b, i) => (i === 14 ? 8 : b)), "image/bmp"],
    ["BMP of negative width", bmpHeader(-5, 10), "image/bmp"],
  ];

  it.each(unreadable)("refuses %s as unreadable", (_, bytes, type) => {
    expect(() => readPictureHeader(bytes, type)).toThrow(UnreadableImageError);
  });

  const anyType = fc.constantFrom<ImageType>("image/gif", "image/png", "image/jpeg", "image/webp", "image/bmp");
  const validHeaders = fc.oneof(
    fc.tuple(fc.integer({ min: 1, max: 65535 }), fc.integer({ min: 1, max: 65535 })).map(([w, h]) => gifHeader(w, h)),
    fc.tuple(fc.integer({ min: 1, max: 2 ** 31 }), fc.integer({ min: 1, max: 2 ** 31 })).map(([w, h]) => pngHeader(w, h)),
    fc.tuple(fc.integer({ min: 1, max: 65535 }), fc.integer({ min: 1, max: 65535 })).map(([w, h]) => jpegHeader(w, h)),
    fc.tuple(fc.integer({ min: 1, max: 2 ** 24 }), fc.integer({ min: 1, max: 2 ** 24 })).map(([w, h]) => webpVp8xHeader(w, h)),
    fc.tuple(fc.integer({ min: 1, max: 2 ** 31 - 1 }), fc.integer({ min: 1, max: 2 ** 31 - 1 })).map(([w, h]) => bmpHeader(w, h)),
  );

  function readsOrRefusesClearly(bytes: Uint8Array, type: ImageType): void {
    let header;
    try {
      header = readPictureHeader(bytes, type);
    } catch (error) {
      expect(error).toBeInstanceOf(UnreadableImageError);
      return;
    }
    for (const value of [header.width, header.height]) {
      expect({ value, ok: Number.isSafeInteger(value) && value > 0 }).toEqual({ value, ok: true });
    }
    expect(header.largestFramePixels).toBeGreaterThanOrEqual(header.width * header.height);
  }

  it("gives a positive size or an unreadable-image refusal for any bytes", () => {
    fc.assert(fc.property(fc.uint8Array({ maxLength: 256 }), anyType, readsOrRefusesClearly), { numRuns: 2000 });
  });

  it("gives a positive size or an unreadable-image refusal for a real header cut, mended or extended at random", () => {
    fc.assert(
      fc.property(
        validHeaders,
        fc.nat(),
        fc.uint8Array({ maxLength: 64 }),
        fc.array(fc.tuple(fc.nat(), fc.integer({ min: 0, max: 255 })), { maxLength: 4 }),
        (header, cut, tail, edits) => {
          const bytes = new Uint8Array([...header.slice(0, cut % (header.length + 1)), ...tail]);
          for (const [at, value] of edits) if (bytes.length > 0) bytes[at % bytes.length] = value;
          let type: ImageType;
          try {
            type = sniffImageType(bytes);
          } catch {
            return;
          }
          readsOrRefusesClearly(bytes, type);
        },
      ),
      { numRuns: 2000 },
    );
  });
});

describe("refuseOversizedPicture", () => {
  it.each([
    ["4000 x 4000", 4000, 4000, 16_000_000, false],
    ["4001 x 4000", 4001, 4000, 4001 * 4000, true],
    ["a small screen with a huge frame", 10, 10, 30000 * 30000, true],
  ])("%s", (_, width, height, largestFramePixels, refused) => {
    const check = () =>
      refuseOversizedPicture({ width, height, animated: false, frameCount: 1, largestFramePixels, decodePixels: 0 });
    if (refused) expect(check).toThrow(TOO_LARGE);
    else expect(check).not.toThrow();
  });
});

describe("what a GIF's header already refuses", () => {
  const frames = (count: number, w: number, h: number): [number, number][] => Array.from({ length: count }, () => [w, h]);
  // null: the picture goes on to the decoder.
  it.each<[string, Uint8Array, string | null]>([
    ["1,500 frames of 900 x 300, held at 183 x 61", gifHeader(900, 300, frames(1500, 900, 300)), null],
    ["1,500 frames of the catalogue's 900 x 341", gifHeader(900, 341, frames(1500, 900, 341)), null],
    ["600 frames of 900 x 300", gifHeader(900, 300, frames(600, 900, 300)), null],
    ["67 frames of 4000 x 4000", gifHeader(4000, 4000, frames(67, 4000, 4000)), null],
    ["1,501 frames of 900 x 300", gifHeader(900, 300, frames(1501, 900, 300)), FRAME_COUNT],
    ["1,501 frames of 4000 x 4000, too heavy as well", gifHeader(4000, 4000, frames(1501, 4000, 4000)), FRAME_COUNT],
    ["1,501 frames of 4001 x 4000, too large as well", gifHeader(4001, 4000, frames(1501, 4001, 4000)), FRAME_COUNT],
    ["a screen and no frame", gifHeader(900, 300, []), FRAME_COUNT],
    ["1,500 frames of 4000 x 4000 in 35 KB", frameBomb(), TOO_HEAVY],
    ["68 frames of 4000 x 4000", gifHeader(4000, 4000, frames(68, 4000, 4000)), TOO_HEAVY],
    ["a 1 x 1 screen whose later frames are 4000 x 4000", gifHeader(1, 1, [[1, 1], ...frames(68, 4000, 4000)]), TOO_HEAVY],
    ["a 4000 x 4000 screen of 1,500 frames of 1 x 1", gifHeader(4000, 4000, frames(1500, 1, 1)), TOO_HEAVY],
    ["a frame of 4001 x 4000 among few", gifHeader(10, 10, [[10, 10], [4001, 4000]]), TOO_LARGE],
  ])("%s", (_, bytes, text) => {
    const check = () => refuseDeclaredPicture(readDeclaredPicture(bytes, "image/gif"));
    if (text) expect(check).toThrow(text);
    else expect(check).not.toThrow();
  });

  it("the frame bomb is a small file within every other limit", () => {
    const bomb = frameBomb();
    expect(bomb.length).toBeLessThan(40_000);
    const header = readDeclaredPicture(bomb, "image/gif")!;
    expect(() => refuseOversizedPicture(header)).not.toThrow();
  });
});

describe("readDeclaredPicture", () => {
  it("leaves a still whose header it cannot read to the engine's decoder, and refuses such a GIF", () => {
    expect(readDeclaredPicture(new Uint8Array([0xff, 0xd8, 0x12, 0x34]), "image/jpeg")).toBeNull();
    expect(readDeclaredPicture(pngHeader(10, 10).slice(0, 20), "image/png")).toBeNull();
    expect(() => readDeclaredPicture(gifHeader(10, 10).slice(0, 9), "image/gif")).toThrow(UnreadableImageError);
    expect(readDeclaredPicture(jpegHeader(640, 480), "image/jpeg")).toMatchObject({ width: 640, height: 480 });
  });
});
