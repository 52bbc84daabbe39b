import { describe, expect, it } from "vitest";
import { closeAnimation, decodeImage } from "./decodeImage";
import { createFakePlatform, fileOf, type FakeFrame, type Paint } from "./testing/fakePlatform";
import { encodeGif, RED } from "./testing/gifFixtures";
import type { Scheduler } from "./slices";
import {
  bmpHeader,
  frameBomb,
  gifHeader,
  jpegHeader,
  pngHeader,
  webpVp8Header,
  webpVp8lHeader,
  webpVp8xHeader,
} from "./testing/pictureHeaders";
import type { DecodedAnimation } from "./types";

const TEXTS = {
  type: "Hãy chọn ảnh GIF, PNG, JPG, WebP hoặc BMP.",
  fileSize: "Ảnh cần nhỏ hơn 40 MB.",
  noDecoder: "Trình duyệt chưa hỗ trợ đọc ảnh động. Hãy cập nhật Chrome hoặc Edge.",
  tooLarge: "Kích thước ảnh quá lớn. Hãy thu nhỏ ảnh trước khi chọn.",
  frameCount: "GIF cần có từ 1 đến 1.500 khung hình.",
  tooHeavy: "Ảnh động quá nặng: số khung hình nhân kích thước khung vượt giới hạn. Hãy giảm số khung hình hoặc thu nhỏ ảnh.",
};

const GIF = encodeGif({ width: 2, height: 2, palette: [0, RED], frames: [{ width: 2, height: 2, pixels: [1, 1, 1, 1] }] });
const frames = (count: number, frame: Partial<FakeFrame> = {}): FakeFrame[] =>
  Array.from({ length: count }, () => ({ width: 20, height: 10, durationUs: 50_000, ...frame }));

async function decode(
  options: Parameters<typeof createFakePlatform>[0],
  bytes: Uint8Array = GIF,
  { name = "picture.gif", size = bytes.length, signal = new AbortController().signal } = {},
) {
  const fake = createFakePlatform(options);
  const file = fileOf(name, bytes, size);
  const progress: number[] = [];
  const result = decodeImage(file, signal, (percent) => progress.push(percent), fake.platform);
  return { fake, file, progress, result };
}

/** The refusal's text, or "decoded" (a whole animation would not print usefully). */
const outcomeOf = (result: Promise<DecodedAnimation>) =>
  result.then(
    () => "decoded",
    (error: Error) => error.message,
  );

describe("decodeImage limits", () => {
  it("accepts a file of exactly 40 MiB and refuses one byte more before reading it", async () => {
    const accepted = await decode({ frames: frames(1) }, GIF, { size: 41_943_040 });
    await expect(accepted.result).resolves.toBeDefined();
    const refused = await decode({ frames: frames(1) }, GIF, { size: 41_943_041 });
    await expect(refused.result).rejects.toThrow(TEXTS.fileSize);
    expect(refused.file.reads).toBe(0);
  });

  it("decodes by the bytes, not the name: GIF data named .png is a GIF; a text file is refused", async () => {
    const gif = await decode({ frames: frames(1) }, GIF, { name: "picture.png" });
    await gif.result;
    expect(gif.fake.opened).toEqual(["image/gif"]);
    const text = await decode({ frames: frames(1) }, new TextEncoder().encode("not a picture at all"), { name: "a.gif" });
    await expect(text.result).rejects.toThrow(TEXTS.type);
  });

  it.each([
    [0, true],
    [1, false],
    [1500, false],
    [1501, true],
  ])("a decoder giving %s frames is refused: %s", async (count, refused) => {
    const { result } = await decode({ frames: frames(count, { width: 2, height: 1 }) });
    if (refused) await expect(result).rejects.toThrow(TEXTS.frameCount);
    else expect((await result).frames).toHaveLength(count);
  });

  it.each([
    ["4000 x 4000 is accepted and held at 320 x 320", 4000, 4000, null],
    ["4001 x 4000 is refused", 4001, 4000, TEXTS.tooLarge],
  ])("a first frame of %s", async (_, width, height, refusal) => {
    const { result, fake } = await decode({ frames: frames(2, { width, height }) });
    if (refusal) {
      await expect(result).rejects.toThrow(refusal);
      expect(fake.picturesOpen).toBe(0);
      return;
    }
    const animation = await result;
    expect([animation.width, animation.height]).toEqual([width, height]);
    expect(animation.frames.map((frame) => [frame.bitmap.width, frame.bitmap.height])).toEqual([[320, 320], [320, 320]]);
  });

  it.each([
    ["GIF screen", gifHeader(30000, 30000)],
    ["GIF frame descriptor", gifHeader(10, 10, [[10, 10], [30000, 30000]])],
    ["PNG IHDR", pngHeader(30000, 30000)],
    ["JPEG SOF0", jpegHeader(30000, 30000)],
    ["WebP VP8", webpVp8Header(16383, 16383)],
    ["WebP VP8L", webpVp8lHeader(16384, 16384)],
    ["WebP VP8X", webpVp8xHeader(30000, 30000)],
    ["BMP", bmpHeader(30000, 30000)],
  ])("a %s declaring a huge picture is refused before any decoder sees it", async (_, bytes) => {
    for (const options of [{ frames: frames(1) }, { frames: null }]) {
      const { result, fake } = await decode(options, bytes);
      await expect(result).rejects.toThrow(TEXTS.tooLarge);
      expect([fake.opened, fake.stills, fake.bitmaps]).toEqual([[], [], []]);
    }
  });

  it("leaves a still header it cannot read to the engine's decoder, and refuses such a GIF itself", async () => {
    const png = await decode({ frames: null, still: [10, 10] }, pngHeader(10, 10).slice(0, 20));
    await expect(png.result).resolves.toMatchObject({ width: 10, height: 10 });
    expect(png.fake.stills).toEqual(["image/png"]);
    const gif = await decode({ frames: frames(1) }, gifHeader(10, 10).slice(0, 9));
    await expect(gif.result).rejects.toMatchObject({ name: "EncodingError" });
    expect(gif.fake.opened).toEqual([]);
  });

  it("refuses the 35 KB frame bomb before any decoder sees it", async () => {
    const { result, fake } = await decode({ frames: frames(1, { width: 4000, height: 4000 }) }, frameBomb());
    expect(await outcomeOf(result)).toBe(TEXTS.tooHeavy);
    expect([fake.opened, fake.bitmaps]).toEqual([[], []]);
  });

  it("opens 1,500 frames of 900 x 300, held at 183 x 61, and refuses 1,501 by their count", async () => {
    const declared = (count: number) => gifHeader(900, 300, Array.from({ length: count }, () => [900, 300] as [number, number]));
    const opened = await decode({ frames: frames(1500, { width: 900, height: 300 }) }, declared(1500));
    const animation = await opened.result;
    expect(animation.frames).toHaveLength(1500);
    expect([animation.frames[0]!.bitmap.width, animation.frames[0]!.bitmap.height]).toEqual([183, 61]);
    const refused = await decode({ frames: frames(1501, { width: 900, height: 300 }) }, declared(1501));
    expect(await outcomeOf(refused.result)).toBe(TEXTS.frameCount);
    expect(refused.fake.opened).toEqual([]);
  });

  it("refuses as much work from a decoder that tells its frame count only once opened", async () => {
    const { result, fake } = await decode({ frames: frames(68, { width: 4000, height: 4000 }) }, webpVp8xHeader(4000, 4000, true));
    expect(await outcomeOf(result)).toBe(TEXTS.tooHeavy);
    expect([fake.bitmaps, fake.picturesOpen, fake.sourceClosed]).toEqual([[], 0, 1]);
  });
});

describe("decodeImage on the page's thread", () => {
  it("gives the thread back between frames: no stretch of work over 50 ms", async () => {
    // Each frame takes 30 ms of the fake clock; the pauses mark where the page gets its turn.
    let now = 0;
    const pauses: number[] = [];
    const scheduler: Scheduler = { now: () => now, pause: async () => void pauses.push(now) };
    const fake = createFakePlatform({ frames: frames(6), beforeFrame: () => (now += 30) });
    const animation = await decodeImage(fileOf("a.gif", GIF), new AbortController().signal, () => undefined, {
      ...fake.platform,
      scheduler,
    });
    expect(animation.frames).toHaveLength(6);
    const marks = [0, ...pauses, now];
    const stretches = marks.slice(1).map((mark, i) => mark - marks[i]!);
    expect(Math.max(...stretches)).toBeLessThanOrEqual(50);
    expect(pauses.length).toBeGreaterThanOrEqual(5);
  });

  it("stops at the next pause once aborted, and keeps nothing", async () => {
    let now = 0;
    const controller = new AbortController();
    const scheduler: Scheduler = {
      now: () => now,
      pause: async () => {
        if (now >= 60) controller.abort();
      },
    };
    const fake = createFakePlatform({ frames: frames(10), beforeFrame: () => (now += 30) });
    const decoding = decodeImage(fileOf("a.gif", GIF), controller.signal, () => undefined, { ...fake.platform, scheduler });
    await expect(decoding).rejects.toMatchObject({ name: "AbortError" });
    expect(now).toBe(60);
    expect(fake.bitmaps.every((bitmap) => bitmap.closed)).toBe(true);
  });
});

describe("decodeImage frames", () => {
  it("gives each frame its duration and adds up the ends", async () => {
    const durations = [null, 0, 10_000, 50_000, 33_333];
    const { result } = await decode({ frames: durations.map((durationUs) => ({ width: 4, height: 4, durationUs })) });
    const animation = await result;
    expect(animation.frames.map((frame) => frame.duration)).toEqual([100, 20, 20, 50, 33.333]);
    expect(animation.ends).toEqual([100, 120, 140, 190, 223.333]);
    expect(animation.duration).toBe(223.333);
  });

  it("scales every frame to the working size and keeps the source size", async () => {
    const animation = await (await decode({ frames: frames(4, { width: 900, height: 300 }) })).result;
    expect([animation.width, animation.height]).toEqual([900, 300]);
    expect(new Set(animation.frames.map((frame) => `${frame.bitmap.width}x${frame.bitmap.height}`))).toEqual(new Set(["640x213"]));
  });

  it("reports 33, 66 and 100 for three frames and releases every decoded frame", async () => {
    const { result, progress, fake } = await decode({ frames: frames(3) });
    await result;
    expect(progress).toEqual([33, 66, 100]);
    expect([fake.picturesOpen, fake.sourceClosed]).toEqual([0, 1]);
  });

  it("on an abort closes every bitmap made so far and reports nothing more", async () => {
    const controller = new AbortController();
    const { result, progress, fake } = await decode(
      { frames: frames(5), beforeFrame: (index) => index === 3 && controller.abort() },
      GIF,
      { signal: controller.signal },
    );
    await expect(result).rejects.toMatchObject({ name: "AbortError" });
    expect(progress).toEqual([20, 40, 60]);
    expect(fake.bitmaps).toHaveLength(3);
    expect(fake.bitmaps.every((bitmap) => bitmap.closed)).toBe(true);
    expect([fake.picturesOpen, fake.sourceClosed]).toEqual([0, 1]);
  });

  it("on a decoding error closes every bitmap made so far and passes the error on", async () => {
    const failure = new DOMException("bad frame", "EncodingError");
    const { result, fake } = await decode({
      frames: frames(4),
      beforeFrame: (index) => {
        if (index === 2) throw failure;
      },
    });
    await expect(result).rejects.toBe(failure);
    expect(fake.bitmaps.map((bitmap) => bitmap.closed)).toEqual([true, true]);
    expect(fake.sourceClosed).toBe(1);
  });
});

describe("decodeImage without an animated-image decoder", () => {
  it.each([
    ["PNG", pngHeader(30, 20)],
    ["JPEG", jpegHeader(30, 20)],
    ["BMP", bmpHeader(30, 20)],
    ["a still WebP", webpVp8xHeader(30, 20)],
  ])("decodes a %s as one frame of 1000 ms at its own size", async (_, bytes) => {
    const { result } = await decode({ frames: null, still: [30, 20] }, bytes);
    const animation = await result;
    expect(animation).toMatchObject({ width: 30, height: 20, ends: [1000], duration: 1000, bounds: [0, 0, 1, 1] });
    expect(animation.frames.map((frame) => [frame.bitmap.width, frame.duration])).toEqual([[30, 1000]]);
  });

  it.each([
    ["a GIF", GIF],
    ["an animated WebP", webpVp8xHeader(30, 20, true)],
  ])("refuses %s: its frames cannot be read", async (_, bytes) => {
    const { result, fake } = await decode({ frames: null }, bytes);
    await expect(result).rejects.toThrow(TEXTS.noDecoder);
    expect(fake.stills).toEqual([]);
  });

  it("closes a still whose decoded size is too large, and one decoded after an abort", async () => {
    const large = await decode({ frames: null, still: [4001, 4000] }, pngHeader(30, 20));
    await expect(large.result).rejects.toThrow(TEXTS.tooLarge);
    expect(large.fake.bitmaps[0]!.closed).toBe(true);

    const controller = new AbortController();
    const aborted = await decode({ frames: null, beforeStill: () => controller.abort() }, pngHeader(30, 20), { signal: controller.signal });
    await expect(aborted.result).rejects.toMatchObject({ name: "AbortError" });
    expect(aborted.fake.bitmaps[0]!.closed).toBe(true);
  });
});

describe("trim bounds", () => {
  const grey: Paint = () => [100, 100, 100];
  // Content (colour `c`) in the cells [x0, x1) x [y0, y1) of a 20 x 10 picture, grey elsewhere.
  const box = (x0: number, y0: number, x1: number, y1: number, c: number): Paint => (x, y) =>
    x >= x0 && x < x1 && y >= y0 && y < y1 ? [c, 100, 100] : [100, 100, 100];

  it.each<[string, Paint[], readonly number[]]>([
    ["encloses the content of all frames", [box(2, 3, 5, 6, 200), box(10, 1, 12, 4, 200)], [2 / 20, 1 / 10, 12 / 20, 6 / 10]],
    ["ignores differences of 12 or less", [box(2, 3, 5, 6, 112), box(10, 1, 12, 4, 200)], [10 / 20, 1 / 10, 12 / 20, 4 / 10]],
    ["gives the whole picture when a corner leaves the border colour", [box(2, 3, 5, 6, 200), box(0, 0, 1, 1, 200)], [0, 0, 1, 1]],
    ["gives the whole picture when nothing differs", [grey, grey], [0, 0, 1, 1]],
  ])("%s", async (_, paints, bounds) => {
    const { result } = await decode({ frames: paints.map((paint) => ({ width: 20, height: 10, durationUs: null, paint })) });
    expect((await result).bounds).toEqual(bounds);
  });
});

describe("closeAnimation", () => {
  it("closes every frame bitmap, and does nothing for none", async () => {
    const { result, fake } = await decode({ frames: frames(3) });
    closeAnimation(await result);
    expect(fake.bitmaps.every((bitmap) => bitmap.closed)).toBe(true);
    expect(() => closeAnimation(null)).not.toThrow();
    expect(() => closeAnimation(undefined as DecodedAnimation | undefined)).not.toThrow();
  });
});
