// The first frame of a picture scaled to a given width: what a thumbnail shows. Only that frame is
// decoded, so a thumbnail costs one frame however long the animation; the picture's declared
// size is refused before any decoder sees the file.
import { pagePlatform } from "./browserPlatform";
import { FILE_TOO_LARGE_TEXT, FRAME_COUNT_TEXT, MAX_FILE_BYTES, MAX_PICTURE_PIXELS, PICTURE_TOO_LARGE_TEXT } from "./limits";
import { readDeclaredPicture, refuseOversizedPicture } from "./pictureHeader";
import { readInSlices } from "./readInSlices";
import { sniffImageType } from "./sniff";
import type { DecodePlatform } from "./types";
import { firstFrameOffThread, preferWorker } from "./worker/decodeOffThread";

/** The height of a picture of width x height shown `toWidth` wide. */
export function scaledHeight(toWidth: number, width: number, height: number): number {
  return Math.max(1, Math.round((toWidth * height) / width));
}

/**
 * The first frame of `file`, scaled to `toWidth` wide, as a bitmap the caller closes. Throws a
 * translation key for a refusal, or the engine's error.
 *
 * Without a platform it is decoded in a worker where the engine's workers can draw, so that a
 * large picture never holds the page's thread; elsewhere on this thread.
 */
export async function decodeFirstFrame(
  file: Blob,
  toWidth: number,
  signal: AbortSignal,
  platform?: DecodePlatform,
): Promise<ImageBitmap> {
  if (file.size > MAX_FILE_BYTES) throw new Error(FILE_TOO_LARGE_TEXT);
  signal.throwIfAborted();
  if (platform) return firstFrameHere(file, toWidth, signal, platform);
  return preferWorker(
    () => firstFrameOffThread(file, toWidth, signal),
    () => firstFrameHere(file, toWidth, signal, pagePlatform()),
  );
}

/** decodeFirstFrame on this thread, with this platform: the worker's way, and the page's where workers cannot draw. */
export async function firstFrameHere(
  file: Blob,
  toWidth: number,
  signal: AbortSignal,
  platform: DecodePlatform,
): Promise<ImageBitmap> {
  const buffer = await readInSlices(file);
  // The size a record declares may understate its bytes.
  if (buffer.byteLength > MAX_FILE_BYTES) throw new Error(FILE_TOO_LARGE_TEXT);
  signal.throwIfAborted();
  const bytes = new Uint8Array(buffer);
  const type = sniffImageType(bytes);
  // A small file may declare a picture whose decoding would take gigabytes.
  refuseOversizedPicture(readDeclaredPicture(bytes, type));
  const source = await platform.openAnimation(bytes, type, signal);
  if (!source) {
    const still = await platform.decodeStill(bytes, type);
    try {
      return await scaled(still, still.width, still.height, toWidth, signal, platform);
    } finally {
      still.close();
    }
  }
  try {
    if (source.frameCount < 1) throw new Error(FRAME_COUNT_TEXT);
    const picture = await source.decodeFrame(0);
    try {
      return await scaled(picture.image, picture.width, picture.height, toWidth, signal, platform);
    } finally {
      picture.close();
    }
  } finally {
    source.close();
  }
}

async function scaled(
  image: CanvasImageSource,
  width: number,
  height: number,
  toWidth: number,
  signal: AbortSignal,
  platform: DecodePlatform,
): Promise<ImageBitmap> {
  signal.throwIfAborted();
  if (width * height > MAX_PICTURE_PIXELS) throw new Error(PICTURE_TOO_LARGE_TEXT);
  const canvas = platform.createCanvas(toWidth, scaledHeight(toWidth, width, height));
  canvas.paint(image);
  const bitmap = await canvas.toBitmap();
  if (signal.aborted) {
    bitmap.close();
    signal.throwIfAborted();
  }
  return bitmap;
}
