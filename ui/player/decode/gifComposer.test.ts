import fc from "fast-check";
import { describe, expect, it, vi } from "vitest";
import { GifComposer } from "./gifComposer";
import { readGifLayout } from "./gifLayout";
import { UnreadableImageError } from "./unreadable";
import { BLUE, COMPOSITING_FIXTURES, encodeGif, GREEN, RED, WHITE, YELLOW, type FixtureGif } from "./testing/gifFixtures";

const CLEAR = -1;

/** Every frame as rows of 0xRRGGBB, CLEAR where transparent. */
function composeAll(gif: FixtureGif | Uint8Array): number[][][] {
  const bytes = gif instanceof Uint8Array ? gif : encodeGif(gif);
  const layout = readGifLayout(bytes);
  const composer = new GifComposer(bytes, layout);
  return layout.frames.map((_, index) => {
    const pixels = composer.compose(index);
    return Array.from({ length: composer.height }, (_, y) =>
      Array.from({ length: composer.width }, (_, x) => {
        const at = (y * composer.width + x) * 4;
        if (pixels[at + 3] === 0) return CLEAR;
        expect(pixels[at + 3]).toBe(255);
        return (pixels[at]! << 16) | (pixels[at + 1]! << 8) | pixels[at + 2]!;
      }),
    );
  });
}

const B = BLUE, R = RED, G = GREEN, _ = CLEAR;

describe("GifComposer", () => {
  it("disposal 2 clears the frame's area to transparent before the next frame", () => {
    const frames = composeAll(COMPOSITING_FIXTURES["disposal-background"]!);
    expect(frames[1]).toEqual([[R, R, B, B], [R, R, B, B], [B, B, B, B], [B, B, B, B]]);
    expect(frames[2]).toEqual([[_, _, B, B], [_, _, B, B], [B, B, B, B], [B, B, B, G]]);
  });

  it("disposal 3 restores what lay under the frame before the next frame", () => {
    const frames = composeAll(COMPOSITING_FIXTURES["disposal-previous"]!);
    expect(frames[1]).toEqual([[B, B, B, B], [B, B, B, B], [B, B, R, R], [B, B, R, R]]);
    expect(frames[2]).toEqual([[G, B, B, B], [B, B, B, B], [B, B, B, B], [B, B, B, B]]);
  });

  it("the transparent index shows what lies beneath: nothing on the first frame", () => {
    const frames = composeAll(COMPOSITING_FIXTURES.transparency!);
    expect(frames[0]).toEqual([[R, _, R, _], [_, R, _, R], [R, _, R, _], [_, R, _, R]]);
    expect(frames[1]).toEqual([[G, G, R, _], [G, G, _, R], [R, _, G, G], [_, R, G, G]]);
  });

  it("draws a frame at its offset with its own colour table", () => {
    const frames = composeAll(COMPOSITING_FIXTURES["offset-local-palette"]!);
    expect(frames[1]).toEqual([[B, B, B, B], [B, B, B, B], [B, YELLOW, WHITE, B], [B, B, B, B]]);
  });

  it("clips a frame that overhangs the screen instead of wrapping it", () => {
    const frames = composeAll(COMPOSITING_FIXTURES.clipping!);
    expect(frames[1]).toEqual([[B, B, B, B], [B, B, B, B], [B, B, B, R], [B, B, B, G]]);
  });

  it("puts interlaced rows back in order", () => {
    const [frame] = composeAll(COMPOSITING_FIXTURES.interlaced!);
    const rowColours = [0x000000, R, G, B];
    expect(frame!.map((row) => row[0])).toEqual(Array.from({ length: 9 }, (_, y) => rowColours[y % 4]));
  });

  it("grows the screen to hold an overhanging first frame, as browsers do", () => {
    const bytes = encodeGif({ width: 2, height: 1, palette: [0, RED], frames: [{ width: 3, height: 2, pixels: [1, 1, 1, 1, 1, 1] }] });
    expect(composeAll(bytes)[0]).toEqual([[R, R, R], [R, R, R]]);
  });

  it("applies a graphic control extension to its own frame only", () => {
    const frames = composeAll({
      width: 2, height: 1, palette: [0, RED, GREEN, BLUE],
      frames: [
        { width: 2, height: 1, pixels: [3, 3], disposal: 1 },
        { width: 2, height: 1, pixels: [1, 0], transparent: 0, disposal: 2 },
        { width: 2, height: 1, pixels: [2, 0] }, // no control: index 0 is black, not transparent
      ],
    });
    expect(frames[1]).toEqual([[R, B]]);
    expect(frames[2]).toEqual([[G, 0x000000]]);
  });

  it("draws what a frame's cut-short data holds, the rest as index 0", () => {
    const whole = encodeGif({ width: 40, height: 40, palette: [0, RED], frames: [{ width: 40, height: 40, pixels: Array<number>(1600).fill(1) }] });
    const cut = whole.slice(0, whole.length - 12); // inside the LZW data
    const [frame] = composeAll(cut);
    expect(frame![0]![0]).toBe(R);
    expect(frame![39]![39]).toBe(0x000000);
  });

  it("composes frames only in order", () => {
    const bytes = encodeGif(COMPOSITING_FIXTURES.clipping!);
    const composer = new GifComposer(bytes, readGifLayout(bytes));
    expect(() => composer.compose(1)).toThrow(RangeError);
  });
});

describe("readGifLayout durations", () => {
  it("tells a frame without a graphic control extension from one whose delay is 0", () => {
    const layout = readGifLayout(
      encodeGif({
        width: 1, height: 1, palette: [0, RED],
        frames: [
          { width: 1, height: 1, pixels: [1] }, // no extension
          { width: 1, height: 1, pixels: [1], disposal: 1, delay: 0 },
          { width: 1, height: 1, pixels: [1], delay: 7 },
        ],
      }),
    );
    expect(layout.frames.map((frame) => frame.durationUs)).toEqual([null, 0, 70_000]);
  });

  it("stops walking after one frame more than the limit", () => {
    const gif = { width: 1, height: 1, palette: [0, RED], frames: Array.from({ length: 1600 }, () => ({ width: 1, height: 1, pixels: [1] })) };
    const layout = readGifLayout(encodeGif(gif));
    expect(layout.frames).toHaveLength(1501);
  });
});

describe("GifComposer on damaged files", () => {
  const base = encodeGif(COMPOSITING_FIXTURES["disposal-previous"]!);
  const local = encodeGif(COMPOSITING_FIXTURES["offset-local-palette"]!);

  it("composes every frame of a GIF cut, altered or extended at random, or refuses it as unreadable", () => {
    vi.spyOn(console, "log").mockImplementation(() => {}); // omggif's notes on short data
    fc.assert(
      fc.property(
        fc.constantFrom(base, local),
        fc.nat(),
        fc.array(fc.tuple(fc.nat(), fc.integer({ min: 0, max: 255 })), { maxLength: 6 }),
        fc.uint8Array({ maxLength: 32 }),
        (gif, cut, edits, tail) => {
          const bytes = new Uint8Array([...gif.slice(0, 13 + (cut % (gif.length - 12))), ...tail]);
          for (const [at, value] of edits) bytes[6 + (at % (bytes.length - 6))] = value;
          let layout;
          try {
            layout = readGifLayout(bytes);
          } catch (error) {
            expect(error).toBeInstanceOf(UnreadableImageError);
            return;
          }
          // decodeImage refuses large declared sizes before composing; keep the runs small here.
          if (layout.width * layout.height > 100_000) return;
          if (layout.frames.some((frame) => frame.width * frame.height > 100_000)) return;
          const composer = new GifComposer(bytes, layout);
          for (let index = 0; index < layout.frames.length; index += 1) {
            expect(composer.compose(index)).toHaveLength(layout.width * layout.height * 4);
          }
        },
      ),
      { numRuns: 1000 },
    );
    vi.restoreAllMocks();
  });
});
