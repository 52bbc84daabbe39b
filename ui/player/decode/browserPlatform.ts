// The engine's side of decoding: omggif with our own compositing for GIF in every engine, the
// engine's animated-image decoder (Chromium's ImageDecoder) for the other types where it has one,
// canvases for scaling and createImageBitmap for stills.
import { untilAborted } from "./abortable";
import { GifComposer } from "./gifComposer";
import { readGifLayout } from "./gifLayout";
import type { ImageType } from "./sniff";
import type { AnimationSource, DecodePlatform, DecodedPicture, WorkingCanvas } from "./types";

type Canvas2D = OffscreenCanvasRenderingContext2D | CanvasRenderingContext2D;

function newCanvas(width: number, height: number): OffscreenCanvas | HTMLCanvasElement {
  if (typeof OffscreenCanvas === "function") return new OffscreenCanvas(width, height);
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  return canvas;
}

function context2d(canvas: OffscreenCanvas | HTMLCanvasElement): Canvas2D {
  // Trim bounds read every frame back; the hint keeps the canvas where reads are cheap.
  const context = canvas.getContext("2d", { willReadFrequently: true }) as Canvas2D | null;
  if (!context) throw new Error("2D canvas is unavailable");
  return context;
}

export function createBrowserCanvas(width: number, height: number): WorkingCanvas {
  const canvas = newCanvas(width, height);
  const context = context2d(canvas);
  return {
    width,
    height,
    paint(image) {
      context.fillStyle = "#000000";
      context.fillRect(0, 0, width, height);
      context.drawImage(image, 0, 0, width, height);
    },
    toBitmap: () => createImageBitmap(canvas),
    readPixels: () => context.getImageData(0, 0, width, height).data,
  };
}

/** GIF frames composed by GifComposer and handed out through one reused canvas. */
function openGifAnimation(bytes: Uint8Array): AnimationSource {
  const layout = readGifLayout(bytes);
  const composer = new GifComposer(bytes, layout);
  let canvas: OffscreenCanvas | HTMLCanvasElement | null = null;
  let context: Canvas2D | null = null;
  return {
    frameCount: layout.frames.length,
    async decodeFrame(index): Promise<DecodedPicture> {
      const pixels = composer.compose(index);
      if (!canvas || !context) {
        canvas = newCanvas(composer.width, composer.height);
        context = context2d(canvas);
      }
      context.putImageData(new ImageData(pixels, composer.width, composer.height), 0, 0);
      return {
        image: canvas,
        width: composer.width,
        height: composer.height,
        durationUs: layout.frames[index]!.durationUs,
        // The canvas is redrawn by the next frame; there is nothing to release per frame.
        close() {},
      };
    },
    close() {
      canvas = null;
      context = null;
    },
  };
}

/** Chromium's ImageDecoder on the whole file, the selected track's frames. */
async function openEngineAnimation(
  bytes: Uint8Array,
  type: ImageType,
  signal: AbortSignal,
): Promise<AnimationSource> {
  const decoder = new ImageDecoder({ data: bytes, type, preferAnimation: true });
  // Closing the decoder early rejects `completed`; that must not surface as an unhandled rejection.
  decoder.completed.catch(() => undefined);
  try {
    await untilAborted(decoder.tracks.ready, signal);
    await untilAborted(decoder.completed, signal);
  } catch (error) {
    decoder.close();
    throw error;
  }
  // A GIF's frame durations come from its own bytes on both paths: a frame without a graphic
  // control extension has no duration (100 ms), one whose delay is 0 lasts 20 ms; the engine's
  // decoder reports 0 for both.
  const gifDurations = type === "image/gif" ? readGifLayout(bytes).frames.map((frame) => frame.durationUs) : null;
  return {
    frameCount: decoder.tracks.selectedTrack?.frameCount ?? 0,
    async decodeFrame(index): Promise<DecodedPicture> {
      const { image } = await decoder.decode({ frameIndex: index, completeFramesOnly: true });
      return {
        image,
        width: image.displayWidth,
        height: image.displayHeight,
        durationUs: gifDurations ? (gifDurations[index] ?? null) : image.duration,
        close: () => image.close(),
      };
    },
    close: () => decoder.close(),
  };
}

async function engineDecodes(type: ImageType): Promise<boolean> {
  if (typeof ImageDecoder !== "function") return false;
  try {
    return await ImageDecoder.isTypeSupported(type);
  } catch {
    return false;
  }
}

export interface BrowserPlatformOptions {
  /** Leave the engine's decoder unused, as on an engine without one (tests and the benchmark). */
  readonly withoutEngineDecoder?: boolean;
  /** Give GIFs to the engine's decoder where it has one, to compare it with ours (tests and the benchmark). */
  readonly engineGifDecoder?: boolean;
}

export function createBrowserPlatform(options: BrowserPlatformOptions = {}): DecodePlatform {
  // GIFs take our own path in every engine: it is the one the program's webview has, so a GIF
  // looks and times the same everywhere, and it is also the quicker one in Chromium, whose
  // ImageDecoder frames cost more to draw onto the working canvas than our composing costs.
  const engineTakes = (type: ImageType) => type !== "image/gif" || options.engineGifDecoder === true;
  return {
    async openAnimation(bytes, type, signal) {
      if (!options.withoutEngineDecoder && engineTakes(type) && (await engineDecodes(type))) {
        return openEngineAnimation(bytes, type, signal);
      }
      return type === "image/gif" ? openGifAnimation(bytes) : null;
    },
    decodeStill: (bytes, type) => createImageBitmap(new Blob([bytes as Uint8Array<ArrayBuffer>], { type })),
    createCanvas: createBrowserCanvas,
  };
}

let pageDefault: DecodePlatform | null = null;

/** The platform of this thread as the program makes it, made once. */
export function pagePlatform(): DecodePlatform {
  return (pageDefault ??= createBrowserPlatform());
}
