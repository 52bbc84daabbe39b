import { describe, expect, it } from "vitest";
import { WIN60_MODEL } from "../../keyboards/models";
import type { KeyboardKey, KeyboardModel } from "../../keyboards/models";
import { DEFAULT_PLACEMENT } from "../placement";
import type { FitMode } from "../placement";
import { DEFAULT_SAMPLING, adjustColors, fitRect, frameAt, sampleKeyColors } from "./index";

describe("frameAt", () => {
  it.each([
    [[100, 200, 300], 0, 0],
    [[100, 200, 300], 99.9, 0],
    [[100, 200, 300], 100, 1],
    [[100, 200, 300], 299, 2],
    [[100, 200, 300], 300, 0],
    [[100, 200, 300], 450, 1],
    [[100, 200, 300], -1, 2],
    [[100, 200, 300], -300, 0],
    [[100, 200, 300], -301, 2],
    [[20], 12345, 0],
    [[20, 40, 60, 80, 100], 79.99, 3],
    [[], 50, 0],
    [[0], 50, 0],
  ])("ends %j at %d -> %d", (ends, t, index) => {
    expect(frameAt(ends, t)).toBe(index);
  });
});

describe("fitRect", () => {
  const placement = (fit: FitMode, zoom = 100, x = 0, y = 0) => ({ ...DEFAULT_PLACEMENT, fit, zoom, x, y });
  it.each([
    ["contain fills exactly", 300, 100, placement("contain"), { x: 0, y: 0, width: 600, height: 200 }],
    ["contain at zoom 50", 300, 100, placement("contain", 50), { x: 150, y: 50, width: 300, height: 100 }],
    ["contain of a tall picture", 100, 100, placement("contain"), { x: 200, y: 0, width: 200, height: 200 }],
    ["cover of a tall picture", 100, 100, placement("cover"), { x: 0, y: -200, width: 600, height: 600 }],
    ["stretch ignores the source", 7, 3, placement("stretch", 200), { x: -300, y: -100, width: 1200, height: 400 }],
    ["x = 100 moves one canvas width", 300, 100, placement("contain", 100, 100, 0), { x: 600, y: 0, width: 600, height: 200 }],
    ["y = -50 moves half a height up", 300, 100, placement("contain", 100, 0, -50), { x: 0, y: -100, width: 600, height: 200 }],
  ])("%s", (_, sw, sh, p, rect) => {
    expect(fitRect(sw, sh, p)).toEqual(rect);
  });

  it("fits to the canvas it is given", () => {
    expect(fitRect(640, 320, placement("contain"), 600, 240)).toEqual({ x: 60, y: 0, width: 480, height: 240 });
  });
});

// A layout of one key covering the whole canvas, so the window and centre follow from the size.
function oneKeyModel(key: Partial<KeyboardKey> = {}, columns = 1, rows = 1): KeyboardModel {
  const keys = [{ id: 7, label: "K", x: 0, y: 0, width: 1, slot: 0, ...key }];
  return { ...WIN60_MODEL, id: "test", keys, columns, rows, mapping: { 7: 0 }, ledSlots: 1 };
}

function image(width: number, rgb: readonly (readonly [number, number, number])[]): [Uint8ClampedArray, number, number] {
  const pixels = new Uint8ClampedArray(rgb.length * 4);
  rgb.forEach((colour, i) => pixels.set([...colour, 255], i * 4));
  return [pixels, width, rgb.length / width];
}

const median = { ...DEFAULT_SAMPLING, blackLevel: 0 };
const point = { ...median, mode: "point" as const };

describe("sampleKeyColors", () => {
  it.each([
    // n = 4: the second smallest value of each channel, then the real pixel nearest to it.
    ["a 2 x 2 window takes the lower median", median, image(2, [[40, 5, 5], [10, 5, 5], [30, 5, 5], [20, 5, 5]]), [20, 5, 5]],
    // Medians (20, 50, 0), which no pixel has: (40, 50, 0) is the nearest.
    ["the chosen pixel is the one nearest the medians", median, image(2, [[10, 200, 0], [20, 100, 0], [30, 0, 0], [40, 50, 0]]), [40, 50, 0]],
    ["a one-pixel window returns that pixel", median, image(1, [[9, 8, 7]]), [9, 8, 7]],
    // Medians (0, 0, 0): (0, 10, 0) and (10, 0, 0) are as near in colour; (10, 0, 0) is nearer the
    // centre pixel (1, 1).
    ["equal colour distance goes to the pixel nearer the centre", median,
      image(2, [[0, 10, 0], [10, 0, 0], [10, 10, 0], [0, 0, 50]]), [10, 0, 0]],
    // Medians (0, 0, 0) and four edge pixels at colour distance 100 and one pixel from the centre:
    // the first scanned, the top one, stays.
    ["a full tie keeps the first pixel scanned", median,
      image(3, [[60, 60, 0], [10, 0, 0], [0, 0, 60], [0, 10, 0], [0, 0, 50], [0, 10, 0], [0, 0, 60], [0, 10, 0], [0, 0, 60]]),
      [10, 0, 0]],
    ["point takes the centre pixel", point, image(4, [[1, 0, 0], [2, 0, 0], [3, 0, 0], [4, 0, 0], [5, 0, 0], [6, 0, 0], [7, 0, 0], [8, 0, 0]]), [7, 0, 0]],
    ["brightness 0.5 rounds halves up", { ...point, brightness: 0.5 }, image(1, [[255, 3, 1]]), [128, 2, 1]],
    ["brightness above 1 counts as 1", { ...point, brightness: 2 }, image(1, [[255, 3, 1]]), [255, 3, 1]],
    ["brightness below 0 counts as 0", { ...point, brightness: -1 }, image(1, [[255, 3, 1]]), [0, 0, 0]],
    ["a pixel at the black level is off", { ...point, blackLevel: 24 }, image(1, [[24, 10, 10]]), [0, 0, 0]],
    ["a pixel above the black level is on", { ...point, blackLevel: 24 }, image(1, [[25, 0, 0]]), [25, 0, 0]],
    ["the black level is compared before brightness", { ...point, blackLevel: 24, brightness: 0.1 }, image(1, [[30, 0, 0]]), [3, 0, 0]],
    ["the black level is clamped to 96", { ...point, blackLevel: 200 }, image(2, [[97, 0, 0], [97, 0, 0]]), [97, 0, 0]],
    ["at the clamped black level the key is off", { ...point, blackLevel: 200 }, image(1, [[96, 96, 96]]), [0, 0, 0]],
  ])("%s", (_, options, [pixels, width, height], colour) => {
    expect(sampleKeyColors(pixels, width, height, options, oneKeyModel())).toEqual({ 7: colour });
  });

  it("ignores alpha", () => {
    const pixels = new Uint8ClampedArray([50, 60, 70, 0]);
    expect(sampleKeyColors(pixels, 1, 1, median, oneKeyModel())).toEqual({ 7: [50, 60, 70] });
  });

  it("takes 0.35 key unit horizontally however wide the key, and 0.35 of a narrower key", () => {
    // Columns 0..9 carry their index in red; a key two units wide in a 2-unit layout is centred
    // at x = 5 with a window of 0.35 / 2 x 10 = 1.75 px: columns 3 to 6, so the lower median is 4.
    const row = Array.from({ length: 10 }, (_, x) => [x * 10, 0, 100] as const);
    const [pixels, width, height] = image(10, row);
    expect(sampleKeyColors(pixels, width, height, median, oneKeyModel({ width: 2 }, 2))[7]).toEqual([40, 0, 100]);
    // Half a unit wide at x = 0: centre 1.25 px, half-window 0.35 x 0.5 / 2 x 10 = 0.875 px:
    // columns 0 to 2, median 1.
    expect(sampleKeyColors(pixels, width, height, median, oneKeyModel({ width: 0.5 }, 2))[7]).toEqual([10, 0, 100]);
  });

  it("gives every key of a model the colour of a uniform picture", () => {
    const pixels = new Uint8ClampedArray(600 * 200 * 4);
    for (let i = 0; i < pixels.length; i += 4) pixels.set([200, 100, 50, 255], i);
    const colours = sampleKeyColors(pixels, 600, 200, DEFAULT_SAMPLING, WIN60_MODEL);
    expect(Object.keys(colours).map(Number)).toEqual(WIN60_MODEL.keys.map((key) => key.id).sort((a, b) => a - b));
    expect(new Set(Object.values(colours).map(String))).toEqual(new Set(["200,100,50"]));
  });

  it.each([
    ["zero width", 0, 1, 0],
    ["fractional width", 1.5, 2, 12],
    ["NaN height", 1, NaN, 4],
    ["too few bytes", 2, 2, 12],
    ["too many bytes", 1, 1, 8],
  ])("refuses %s", (_, width, height, length) => {
    expect(() => sampleKeyColors(new Uint8ClampedArray(length), width, height, median, oneKeyModel())).toThrow(
      new Error("Kích thước ảnh lấy màu không hợp lệ."),
    );
  });
});

describe("adjustColors", () => {
  const adjust = (rgb: readonly number[], brightness: number, saturation: number) => {
    const pixels = new Uint8ClampedArray([...rgb, 77]);
    adjustColors(pixels, brightness, saturation);
    return [...pixels];
  };
  it.each([
    ["identity", [12, 200, 99], 1, 1, [12, 200, 99, 77]],
    // Brightness rounds down to a whole level, as Chromium's filter does.
    ["brightness halves", [255, 3, 100], 0.5, 1, [127, 1, 50, 77]],
    ["brightness keeps whole levels whole", [100, 200, 0], 0.29, 1, [29, 58, 0, 77]],
    // 255 x 0.25 = 63 (rounded down), then saturate(1.75): 1.59 x 63 = 100.2 and -0.16 x 63 < 0;
    // 200 x 0.25 = 50: 1.59 x 50 - 0.054 x 50 = 76.8 for red and blue alike; green below 0.
    ["brightness before saturation", [255, 0, 0], 0.25, 1.75, [100, 0, 0, 77]],
    ["brightness before saturation, two channels", [200, 0, 200], 0.25, 1.75, [77, 0, 77, 77]],
    // saturate(0) is the luminance mix 0.213 R + 0.715 G + 0.072 B.
    ["saturation 0 turns red grey", [255, 0, 0], 1, 0, [54, 54, 54, 77]],
    ["saturation 0 turns green grey", [0, 255, 0], 1, 0, [182, 182, 182, 77]],
    // 1.787 x 200 - 0.715 x 100 - 0.072 x 50 = 282.3; -0.213 x 200 + 1.285 x 100 - 3.6 = 82.3; -42.6 - 71.5 + 96.4 < 0.
    ["saturation 2 clamps", [200, 100, 50], 1, 2, [255, 82, 0, 77]],
    ["grey keeps its level at any saturation", [90, 90, 90], 1, 2, [90, 90, 90, 77]],
    ["black stays black", [0, 0, 0], 0.3, 1.7, [0, 0, 0, 77]],
  ])("%s", (_, rgb, brightness, saturation, result) => {
    expect(adjust(rgb, brightness, saturation)).toEqual(result);
  });
});
