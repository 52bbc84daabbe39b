import { describe, expect, it } from "vitest";
import { GifComposer } from "./gifComposer";
import { readGifLayout } from "./gifLayout";
import { guardLzwData } from "./lzwGuard";

// A 4 x 4 GIF whose one frame's LZW data (e1 8f 39 05) names table entries before they exist.
// Given to omggif as it is, it never returns.
const LOOPING_GIF = new Uint8Array([
  0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x04, 0x00, 0x04, 0x00, 0x81, 0x00, 0x00, 0x00, 0x00, 0x00,
  0xff, 0x00, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0xff, 0x21, 0xf9, 0x04, 0x04, 0x05, 0x00, 0x00,
  0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x04, 0x00, 0x00, 0x02, 0x04, 0xe1, 0x8f, 0x39,
  0x05, 0x00, 0x3b,
]);

/** The codes of an LZW stream, `size` bits each (no growth: short streams only). */
function codes(data: Uint8Array, size: number): number[] {
  const out: number[] = [];
  for (let bit = 0; bit + size <= data.length * 8; bit += size) {
    let code = 0;
    for (let i = 0; i < size; i += 1) code |= ((data[(bit + i) >> 3]! >> ((bit + i) & 7)) & 1) << i;
    out.push(code);
  }
  return out;
}

describe("guardLzwData", () => {
  it("keeps a sound stream as it is", () => {
    // Minimum code size 2: clear (4), 1, 1, end (5), in 3-bit codes.
    const sound = new Uint8Array([0b01_001_100, 0b0000_101_0]);
    expect(guardLzwData(sound, 2)).toBe(sound);
  });

  it.each([
    ["a table code right after the clear code", [4, 6], [4, 5]],
    ["a code past the next entry", [4, 1, 7], [4, 1, 5]],
  ])("ends the data at %s", (_, input, expected) => {
    const bits = input.map((code) => code.toString(2).padStart(3, "0")).reverse().join("");
    const bytes = new Uint8Array(Math.ceil(bits.length / 8));
    [...bits].reverse().forEach((b, i) => { if (b === "1") bytes[i >> 3]! |= 1 << (i & 7); });
    expect(codes(guardLzwData(bytes, 2), 3).slice(0, expected.length)).toEqual(expected);
  });

  it("lets a GIF whose table codes would loop omggif for ever be composed", () => {
    const layout = readGifLayout(LOOPING_GIF);
    const composer = new GifComposer(LOOPING_GIF, layout);
    expect(composer.compose(0)).toHaveLength(4 * 4 * 4);
  });
});
