// Small GIFs written in the tests themselves, one behaviour of frame compositing each.
import { GifWriter } from "omggif";

export interface FixtureFrame {
  readonly left?: number;
  readonly top?: number;
  readonly width: number;
  readonly height: number;
  /** Palette indices, row by row. */
  readonly pixels: readonly number[];
  /** A local colour table (0xRRGGBB entries, a power of two long). */
  readonly palette?: readonly number[];
  readonly transparent?: number;
  /** 0 none, 1 keep, 2 background, 3 previous. */
  readonly disposal?: 0 | 1 | 2 | 3;
  /** In hundredths of a second. */
  readonly delay?: number;
  readonly interlaced?: boolean;
}

export interface FixtureGif {
  readonly width: number;
  readonly height: number;
  readonly palette?: readonly number[];
  readonly frames: readonly FixtureFrame[];
}

const INTERLACE_PASSES: readonly (readonly [number, number])[] = [[0, 8], [4, 8], [2, 4], [1, 2]];

function interlaceRows(pixels: readonly number[], width: number, height: number): number[] {
  const out: number[] = [];
  for (const [start, step] of INTERLACE_PASSES) {
    for (let y = start; y < height; y += step) out.push(...pixels.slice(y * width, (y + 1) * width));
  }
  return out;
}

/**
 * Encodes the GIF. A frame gets a graphic control extension only when it has a disposal,
 * transparency or a delay; `disposal: 1` with `delay: 0` writes one whose delay is 0.
 */
export function encodeGif(gif: FixtureGif): Uint8Array {
  // LZW takes at most 12 bits a pixel, plus sub-block sizes; GifWriter drops what does not fit.
  const room = gif.frames.reduce((sum, frame) => sum + frame.width * frame.height * 2 + 2048, 2048);
  const buffer = new Uint8Array(room);
  const writer = new GifWriter(buffer, gif.width, gif.height, gif.palette ? { palette: [...gif.palette] } : {});
  for (const frame of gif.frames) {
    const start = writer.getOutputBufferPosition();
    const pixels = frame.interlaced ? interlaceRows(frame.pixels, frame.width, frame.height) : [...frame.pixels];
    writer.addFrame(frame.left ?? 0, frame.top ?? 0, frame.width, frame.height, pixels, {
      ...(frame.palette ? { palette: [...frame.palette] } : {}),
      ...(frame.transparent !== undefined ? { transparent: frame.transparent } : {}),
      ...(frame.disposal !== undefined ? { disposal: frame.disposal } : {}),
      ...(frame.delay !== undefined ? { delay: frame.delay } : {}),
    });
    if (frame.interlaced) {
      const descriptor = buffer[start] === 0x21 ? start + 8 : start;
      buffer[descriptor + 9]! |= 0x40;
    }
  }
  return buffer.slice(0, writer.end());
}

export const BLACK = 0x000000;
export const RED = 0xff0000;
export const GREEN = 0x00ff00;
export const BLUE = 0x0000ff;
export const YELLOW = 0xffff00;
export const WHITE = 0xffffff;
const PALETTE = [BLACK, RED, GREEN, BLUE];

const fill = (count: number, index: number): number[] => Array<number>(count).fill(index);

/** The compositing fixtures, 4 x 4 unless said otherwise, by name. */
export const COMPOSITING_FIXTURES: Readonly<Record<string, FixtureGif>> = {
  // Frame 1 is cleared to transparent before frame 2 is drawn.
  "disposal-background": {
    width: 4, height: 4, palette: PALETTE,
    frames: [
      { width: 4, height: 4, pixels: fill(16, 3), disposal: 1, delay: 5 },
      { width: 2, height: 2, pixels: fill(4, 1), disposal: 2, delay: 5 },
      { left: 3, top: 3, width: 1, height: 1, pixels: [2], disposal: 1, delay: 5 },
    ],
  },
  // Frame 1 is undone before frame 2 is drawn.
  "disposal-previous": {
    width: 4, height: 4, palette: PALETTE,
    frames: [
      { width: 4, height: 4, pixels: fill(16, 3), disposal: 1, delay: 5 },
      { left: 2, top: 2, width: 2, height: 2, pixels: fill(4, 1), disposal: 3, delay: 5 },
      { width: 1, height: 1, pixels: [2], disposal: 1, delay: 5 },
    ],
  },
  // The transparent index shows what lies beneath; on the first frame that is black.
  transparency: {
    width: 4, height: 4, palette: PALETTE,
    frames: [
      { width: 4, height: 4, pixels: [1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1], transparent: 0, delay: 5 },
      { width: 4, height: 4, pixels: [2, 2, 3, 3, 2, 2, 3, 3, 3, 3, 2, 2, 3, 3, 2, 2], transparent: 3, disposal: 1, delay: 5 },
    ],
  },
  // A frame at an offset with its own colour table.
  "offset-local-palette": {
    width: 4, height: 4, palette: PALETTE,
    frames: [
      { width: 4, height: 4, pixels: fill(16, 3), disposal: 1, delay: 5 },
      { left: 1, top: 2, width: 2, height: 1, pixels: [0, 1], palette: [YELLOW, WHITE], disposal: 1, delay: 5 },
    ],
  },
  // A later frame that overhangs the screen is clipped, not wrapped onto the next row.
  clipping: {
    width: 4, height: 4, palette: PALETTE,
    frames: [
      { width: 4, height: 4, pixels: fill(16, 3), disposal: 1, delay: 5 },
      { left: 3, top: 2, width: 3, height: 3, pixels: [1, 2, 2, 2, 2, 2, 2, 2, 2], disposal: 1, delay: 5 },
    ],
  },
  // Rows stored in the four interlace passes.
  interlaced: {
    width: 4, height: 9, palette: PALETTE,
    frames: [
      { width: 4, height: 9, interlaced: true, delay: 5, pixels: Array.from({ length: 36 }, (_, i) => Math.floor(i / 4) % 4) },
    ],
  },
};
