import { describe, expect, it } from "vitest";
import { createProgressReporter, frameDurationMs, workingSize } from "./timing";

describe("frameDurationMs", () => {
  it.each([
    ["no duration from the decoder", null, 100],
    ["0 µs", 0, 20],
    ["10,000 µs", 10_000, 20],
    ["20,000 µs", 20_000, 20],
    ["50,000 µs", 50_000, 50],
    ["a fractional 33,333 µs", 33_333, 33.333],
  ])("%s lasts %s ms", (_, micros, ms) => {
    expect(frameDurationMs(micros)).toBeCloseTo(ms, 9);
  });
});

describe("workingSize", () => {
  it.each([
    ["a small GIF stays as it is", 100, 50, 10, 100, 50],
    ["900 x 300 of 40 frames", 900, 300, 40, 640, 213],
    ["900 x 300 of 1,500 frames", 900, 300, 1500, 183, 61],
    ["a still 4000 x 4000", 4000, 4000, 1, 320, 320],
    ["a width bound that lands below a whole number (1077 x 10)", 1077, 10, 1, 640, 5],
    ["a height bound that lands below a whole number (10 x 581)", 10, 581, 1, 5, 320],
    ["a sliver never reaches 0", 16000, 1, 1, 640, 1],
  ])("%s", (_, width, height, frames, expectedWidth, expectedHeight) => {
    expect(workingSize(width, height, frames)).toEqual({ width: expectedWidth, height: expectedHeight });
  });

  it("keeps all frames within the 64 MiB budget", () => {
    for (const [width, height, frames] of [[640, 320, 1500], [400, 400, 1000], [3000, 100, 777]] as const) {
      const size = workingSize(width, height, frames);
      expect(size.width * size.height * 4 * frames).toBeLessThanOrEqual(67_108_864);
    }
  });
});

describe("createProgressReporter", () => {
  function reported(frames: number): number[] {
    const seen: number[] = [];
    const report = createProgressReporter(frames, (percent) => seen.push(percent));
    for (let done = 1; done <= frames; done += 1) report(done);
    return seen;
  }

  it.each([
    [1, [100]],
    [3, [33, 66, 100]],
    [4, [25, 50, 75, 100]],
  ])("%s frames report %j", (frames, expected) => {
    expect(reported(frames)).toEqual(expected);
  });

  it("reports each whole percent once, in order, on many frames, 0 included", () => {
    const seen = reported(1500);
    expect(seen).toEqual(Array.from({ length: 101 }, (_, i) => i));
  });

  it("counts in whole numbers: 29 of 100 frames is 29 %", () => {
    // 29 / 100 x 100 is 28.999... in floating point.
    expect(reported(100)[28]).toBe(29);
  });
});
