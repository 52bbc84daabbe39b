import { pagePlatform } from "./browserPlatform";
import {
  FILE_TOO_LARGE_TEXT,
  MAX_FILE_BYTES,
  MAX_PICTURE_PIXELS,
  NO_ANIMATION_DECODER_TEXT,
  PICTURE_TOO_LARGE_TEXT,
  STILL_FRAME_MS,
} from "./limits";
import { readDeclaredPicture, refuseDeclaredPicture, refuseFrameCount, refuseHeavyPicture } from "./pictureHeader";
import { sniffImageType, type ImageType } from "./sniff";
import { createProgressReporter, frameDurationMs, workingSize } from "./timing";
import { readInSlices } from "./readInSlices";
import { createSlicer, threadScheduler } from "./slices";
import { TrimScanner } from "./trimBounds";
import { decodeOffThread, preferWorker } from "./worker/decodeOffThread";
import type {
  AnimationFrame,
  AnimationSource,
  DecodePlatform,
  DecodedAnimation,
  DecodedPicture,
  ImageFileRecord,
} from "./types";

/** Closes every frame bitmap of an animation that is no longer used; nothing for none. */
export function closeAnimation(animation: DecodedAnimation | null | undefined): void {
  if (!animation) return;
  for (const frame of animation.frames) frame.bitmap.close();
}

/**
 * Decodes a picture file into timed frames at the working size. Throws a translation key for a
 * refusal, or the engine's own error (an abort with the signal's reason, a decoding error).
 *
 * Without a platform a file is decoded in a worker where the engine's workers can draw, so that
 * the page's thread stays free however long the picture takes, and an abort ends it at once;
 * elsewhere it is decoded on this thread, which it gives back between frames.
 */
export async function decodeImage(
  file: ImageFileRecord,
  signal: AbortSignal,
  onProgress: (percent: number) => void,
  platform?: DecodePlatform,
): Promise<DecodedAnimation> {
  if (file.size > MAX_FILE_BYTES) throw new Error(FILE_TOO_LARGE_TEXT);
  signal.throwIfAborted();
  const record = file instanceof Blob ? { name: file.name, size: file.size, arrayBuffer: () => readInSlices(file) } : file;
  if (platform || !(file instanceof Blob)) return decodeHere(record, signal, onProgress, platform ?? pagePlatform());
  return preferWorker(
    () => decodeOffThread(file, file.name, signal, onProgress),
    () => decodeHere(record, signal, onProgress, pagePlatform()),
  );
}

async function decodeHere(
  file: ImageFileRecord,
  signal: AbortSignal,
  onProgress: (percent: number) => void,
  platform: DecodePlatform,
): Promise<DecodedAnimation> {
  const buffer = await file.arrayBuffer();
  // The size a record declares may understate its bytes.
  if (buffer.byteLength > MAX_FILE_BYTES) throw new Error(FILE_TOO_LARGE_TEXT);
  const bytes = new Uint8Array(buffer);
  const type = sniffImageType(bytes);
  signal.throwIfAborted();

  // The declared picture is refused before any decoder sees the file: a small file can declare a
  // picture whose decoding would take gigabytes, or minutes.
  const header = readDeclaredPicture(bytes, type);
  refuseDeclaredPicture(header);

  const source = await platform.openAnimation(bytes, type, signal);
  if (!source) {
    // Without an animated-image decoder only a still picture can be shown as it is.
    if (type === "image/gif" || header?.animated) throw new Error(NO_ANIMATION_DECODER_TEXT);
    return decodeStill(file.name, bytes, type, signal, platform);
  }
  try {
    return await decodeFrames(file.name, source, signal, onProgress, platform);
  } finally {
    source.close();
  }
}

async function decodeStill(
  name: string,
  bytes: Uint8Array,
  type: ImageType,
  signal: AbortSignal,
  platform: DecodePlatform,
): Promise<DecodedAnimation> {
  const bitmap = await platform.decodeStill(bytes, type);
  if (signal.aborted) {
    bitmap.close();
    signal.throwIfAborted();
  }
  if (bitmap.width * bitmap.height > MAX_PICTURE_PIXELS) {
    bitmap.close();
    throw new Error(PICTURE_TOO_LARGE_TEXT);
  }
  return {
    name,
    width: bitmap.width,
    height: bitmap.height,
    frames: [{ bitmap, duration: STILL_FRAME_MS }],
    ends: [STILL_FRAME_MS],
    duration: STILL_FRAME_MS,
    bounds: [0, 0, 1, 1],
  };
}

async function decodeFrames(
  name: string,
  source: AnimationSource,
  signal: AbortSignal,
  onProgress: (percent: number) => void,
  platform: DecodePlatform,
): Promise<DecodedAnimation> {
  const count = source.frameCount;
  refuseFrameCount(count);

  const frames: AnimationFrame[] = [];
  let inHand: DecodedPicture | null = null;
  // The page keeps its thread between frames; a decoder that paints it keeps it for one frame.
  const slice = createSlicer(platform.scheduler ?? threadScheduler);
  try {
    inHand = await source.decodeFrame(0);
    const { width, height } = inHand;
    if (width * height > MAX_PICTURE_PIXELS) throw new Error(PICTURE_TOO_LARGE_TEXT);
    // The engine's decoder tells the frame count only now.
    refuseHeavyPicture(count * width * height);
    const size = workingSize(width, height, count);
    const canvas = platform.createCanvas(size.width, size.height);
    const report = createProgressReporter(count, onProgress);
    const ends: number[] = [];
    let total = 0;
    for (let index = 0; index < count; index += 1) {
      signal.throwIfAborted();
      if (index > 0) {
        await slice();
        signal.throwIfAborted();
        inHand = await source.decodeFrame(index);
      }
      signal.throwIfAborted(); // the decode may have waited; draw nothing once aborted
      const picture: DecodedPicture = inHand!;
      canvas.paint(picture.image);
      const duration = frameDurationMs(picture.durationUs);
      const bitmap = await canvas.toBitmap();
      frames.push({ bitmap, duration });
      total += duration;
      ends.push(total);
      inHand = null;
      picture.close();
      signal.throwIfAborted(); // no progress is reported once aborted
      report(index + 1);
    }
    const scanner = new TrimScanner(canvas);
    for (const frame of frames) {
      await slice();
      signal.throwIfAborted();
      if (!scanner.add(frame)) break;
    }
    signal.throwIfAborted();
    const bounds = scanner.bounds();
    return { name, width, height, frames, ends, duration: total, bounds };
  } catch (error) {
    for (const frame of frames) frame.bitmap.close();
    throw error;
  } finally {
    inHand?.close();
  }
}
