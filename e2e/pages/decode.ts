// The picture decoder in the engine: GIF fixtures written in the page, decoded on a chosen path,
// and the frames read back as pixels.
import { createElement } from "react";
import { createRoot } from "react-dom/client";
import { createBrowserPlatform, decodeImage, type DecodedAnimation } from "../../ui/player/decode";
import { GifThumbnail } from "../../ui/player/library/GifThumbnail";
import { COMPOSITING_FIXTURES, encodeGif } from "../../ui/player/decode/testing/gifFixtures";
import { frameBomb, gifHeader, webpVp8xHeader } from "../../ui/player/decode/testing/pictureHeaders";

// "program": the platform as the program makes it, on the page's thread; "worker": no platform
// given, as the program calls it (the decode worker where the engine's workers can draw);
// "engine": the engine's own decoder for every type it has one for, GIF included; "omggif": no
// engine decoder at all.
type Path = "program" | "worker" | "engine" | "omggif";

const PLATFORM_OPTIONS = {
  program: {},
  worker: null,
  engine: { engineGifDecoder: true },
  omggif: { withoutEngineDecoder: true },
} as const;

function pixelsOf(bitmap: ImageBitmap): number[] {
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const context = canvas.getContext("2d")!;
  context.drawImage(bitmap, 0, 0);
  return [...context.getImageData(0, 0, bitmap.width, bitmap.height).data];
}

function summary(animation: DecodedAnimation) {
  return {
    width: animation.width,
    height: animation.height,
    durations: animation.frames.map((frame) => frame.duration),
    ends: animation.ends,
    bounds: animation.bounds,
    sizes: animation.frames.map((frame) => [frame.bitmap.width, frame.bitmap.height]),
    frames: animation.frames.map((frame) => pixelsOf(frame.bitmap)),
  };
}

/** A GIF large enough to be scaled down: stripes that move, with a transparent window. */
function movingStripes(width: number, height: number, frames: number): Uint8Array {
  const palette = [0x000000, 0xff0000, 0x00ff00, 0x0000ff, 0xffff00, 0x00ffff, 0xff00ff, 0xffffff];
  return encodeGif({
    width,
    height,
    palette,
    frames: Array.from({ length: frames }, (_, f) => ({
      width,
      height,
      delay: 4,
      disposal: 1,
      ...(f > 0 ? { transparent: 0 } : {}),
      pixels: Array.from({ length: width * height }, (_, i) => {
        const x = i % width;
        const y = Math.floor(i / width);
        if (f > 0 && x > width / 3 && x < width / 2) return 0;
        return ((x + y * 3 + f * 7) >> 3) % 8;
      }),
    })),
  });
}

/** A frame without a graphic control extension, one whose delay is 0, one of 70 ms. */
function delaysGif(): Uint8Array {
  return encodeGif({
    width: 1, height: 1, palette: [0, 0xff0000],
    frames: [
      { width: 1, height: 1, pixels: [1] },
      { width: 1, height: 1, pixels: [1], disposal: 1, delay: 0 },
      { width: 1, height: 1, pixels: [1], delay: 7 },
    ],
  });
}

async function decodeBytes(bytes: Uint8Array, path: Path, name = "fixture.gif") {
  const file = new File([bytes as Uint8Array<ArrayBuffer>], name);
  const progress: number[] = [];
  const options = PLATFORM_OPTIONS[path];
  const platform = options ? createBrowserPlatform(options) : undefined;
  const animation = await decodeImage(file, new AbortController().signal, (p) => progress.push(p), platform);
  try {
    return { ...summary(animation), progress };
  } finally {
    for (const frame of animation.frames) frame.bitmap.close();
  }
}

async function refusal(bytes: Uint8Array, path: Path): Promise<string> {
  try {
    await decodeBytes(bytes, path);
    return "decoded";
  } catch (error) {
    return error instanceof Error ? error.message : String(error);
  }
}

/** What the engine's own decoder reports as each frame's duration (null where it has none). */
async function engineDurations(): Promise<(number | null)[] | null> {
  if (typeof ImageDecoder !== "function") return null;
  const decoder = new ImageDecoder({ data: delaysGif(), type: "image/gif" });
  await decoder.tracks.ready;
  await decoder.completed;
  const out: (number | null)[] = [];
  for (let i = 0; i < decoder.tracks.selectedTrack!.frameCount; i += 1) {
    const { image } = await decoder.decode({ frameIndex: i });
    out.push(image.duration);
    image.close();
  }
  decoder.close();
  return out;
}

/** How many ImageDecoders the program's own platform opens for a GIF (watched through a stand-in). */
async function imageDecodersForGif(): Promise<number> {
  const original = globalThis.ImageDecoder;
  let opened = 0;
  globalThis.ImageDecoder = class extends original {
    constructor(init: ImageDecoderInit) {
      super(init);
      opened += 1;
    }
  };
  try {
    await decodeBytes(encodeGif(COMPOSITING_FIXTURES["disposal-previous"]!), "program");
  } finally {
    globalThis.ImageDecoder = original;
  }
  return opened;
}

/** Counts the workers the page starts while `run` runs. */
async function countingWorkers<T>(run: () => Promise<T>): Promise<{ result: T; workers: number }> {
  const original = globalThis.Worker;
  let workers = 0;
  globalThis.Worker = class extends original {
    constructor(url: string | URL, options?: WorkerOptions) {
      super(url, options);
      workers += 1;
    }
  };
  try {
    return { result: await run(), workers };
  } finally {
    globalThis.Worker = original;
  }
}

/**
 * Starts decoding a picture that takes seconds (4000 x 4000 frames), cancels it once its first
 * progress shows it under way, and measures how long the cancel took to settle the decode.
 */
async function cancelHeavyDecode() {
  const controller = new AbortController();
  const progress: number[] = [];
  let underWay = () => {};
  const started = new Promise<void>((resolve) => (underWay = resolve));
  const file = new File([frameBomb(10) as Uint8Array<ArrayBuffer>], "heavy.gif");
  const decoding = decodeImage(file, controller.signal, (p) => {
    progress.push(p);
    underWay();
  });
  const settled = decoding.then(
    () => "decoded",
    (error: unknown) => (error instanceof DOMException ? error.name : String(error)),
  );
  // The decode's end, or a bound past which it would have hung.
  let timer: ReturnType<typeof setTimeout> | undefined;
  const hung = new Promise<string>((resolve) => (timer = setTimeout(() => resolve("no progress within 20 s"), 20_000)));
  const before = await Promise.race([started.then(() => null), settled, hung]);
  clearTimeout(timer);
  if (before !== null) return { outcome: `not under way: ${before}`, cancelMs: null, progressAfterAbort: null };
  const abortedAt = performance.now();
  controller.abort();
  const outcome = await settled;
  const cancelMs = performance.now() - abortedAt;
  const progressAtAbort = progress.length;
  // Nothing is to come after the cancel: a span in which progress that was still on its way
  // would have arrived.
  await new Promise((resolve) => setTimeout(resolve, 300));
  return { outcome, cancelMs, progressAfterAbort: progress.length - progressAtAbort };
}

/** A JPEG drawn by the engine, with two stray bytes put before its frame header's marker. */
async function decodeStrayJpeg(path: Path) {
  const canvas = new OffscreenCanvas(30, 20);
  const context = canvas.getContext("2d")!;
  context.fillStyle = "#2060a0";
  context.fillRect(0, 0, 30, 20);
  const jpeg = new Uint8Array(await (await canvas.convertToBlob({ type: "image/jpeg" })).arrayBuffer());
  let at = 2;
  while (!(jpeg[at] === 0xff && (jpeg[at + 1] === 0xc0 || jpeg[at + 1] === 0xc2))) at += 1;
  const stray = new Uint8Array([...jpeg.subarray(0, at), 0x00, 0x12, ...jpeg.subarray(at)]);
  const decoded = await decodeBytes(stray, path, "stray.jpg");
  return { width: decoded.width, height: decoded.height, sizes: decoded.sizes };
}

/**
 * A thumbnail of a 900 x 300 GIF (red left half, blue right half, over a first frame's green
 * corner) as the libraries show one, on screen: the colours it shows, read back off its canvas,
 * once it shows any.
 */
async function showThumbnail() {
  const width = 900;
  const height = 300;
  const gif = encodeGif({
    width,
    height,
    palette: [0x00ff00, 0xff0000, 0x0000ff, 0x000000],
    frames: [
      { width, height, delay: 5, pixels: Array.from({ length: width * height }, (_, i) => (i % width < width / 2 ? 1 : 2)) },
      { width, height, delay: 5, pixels: Array<number>(width * height).fill(0) },
    ],
  });
  const blob = new File([gif as Uint8Array<ArrayBuffer>], "halves.gif", { type: "image/gif" });
  const host = document.createElement("div");
  host.style.width = "240px";
  document.body.append(host);
  const root = createRoot(host);
  root.render(createElement(GifThumbnail, { item: { filename: "halves.gif", title: "Halves", width, height }, blob }));
  const read = () => {
    const canvas = host.querySelector("canvas");
    if (!canvas || canvas.width === 0) return null;
    const copy = new OffscreenCanvas(canvas.width, canvas.height).getContext("2d")!;
    copy.drawImage(canvas, 0, 0);
    const at = (x: number) => hexOf(copy.getImageData(x, canvas.height >> 1, 1, 1).data);
    const colours = { size: [canvas.width, canvas.height], left: at(60), right: at(canvas.width - 60) };
    return colours.left === "000000" && colours.right === "000000" ? null : colours;
  };
  try {
    for (let waited = 0; waited < 15_000; waited += 50) {
      const colours = read();
      if (colours) return colours;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return { ...read(), timedOut: true };
  } finally {
    root.unmount();
    host.remove();
  }
}

const hexOf = (pixel: ArrayLike<number>) =>
  Array.from({ length: 3 }, (_, i) => pixel[i]!.toString(16).padStart(2, "0")).join("");

const decodePage = {
  showThumbnail: () => countingWorkers(showThumbnail),
  decodeStrayJpeg,
  decodeInWorker: (name: string) =>
    countingWorkers(() => decodeBytes(encodeGif(COMPOSITING_FIXTURES[name]!), "worker")),
  refuseFrameBomb: () => refusal(frameBomb(), "worker"),
  refuseFrameCount: () => refusal(frameBomb(1501, 900, 300), "worker"),
  cancelHeavyDecode,
  hasImageDecoder: () => typeof ImageDecoder === "function",
  imageDecodersForGif,
  fixtureNames: () => Object.keys(COMPOSITING_FIXTURES),
  decodeFixture: (name: string, path: Path) => decodeBytes(encodeGif(COMPOSITING_FIXTURES[name]!), path),
  decodeStripes: (path: Path) => decodeBytes(movingStripes(700, 350, 3), path),
  decodeDelays: (path: Path) => decodeBytes(delaysGif(), path),
  engineDurations,
  refuseHugeGif: (path: Path) => refusal(gifHeader(30000, 30000), path),
  refuseAnimatedWebp: (path: Path) => refusal(webpVp8xHeader(30, 20, true), path),
  /** A PNG drawn by the engine itself, decoded back. */
  async decodeCanvasPng(path: Path) {
    const canvas = new OffscreenCanvas(30, 20);
    const context = canvas.getContext("2d")!;
    context.fillStyle = "#102030";
    context.fillRect(0, 0, 30, 20);
    context.fillStyle = "#ff8000";
    context.fillRect(10, 5, 6, 4);
    const blob = await canvas.convertToBlob({ type: "image/png" });
    const decoded = await decodeBytes(new Uint8Array(await blob.arrayBuffer()), path, "drawn.png");
    return { ...decoded, frames: decoded.frames.map((pixels) => pixels.slice(0, 4).concat(pixels.slice((6 * 30 + 12) * 4, (6 * 30 + 12) * 4 + 4))) };
  },
};

declare global {
  // eslint-disable-next-line no-var
  var decodePage: typeof decodePage;
}
globalThis.decodePage = decodePage;
