// Thumbnails: the first frame of a GIF, scaled to 240 pixels wide. Downloading and decoding run
// under one small limit, so a panel full of large GIFs never holds more than a few of them in
// memory or in the decoder at once.
import {
  FILE_TOO_LARGE_TEXT,
  MAX_FILE_BYTES,
  PICTURE_TOO_LARGE_TEXT,
  MAX_PICTURE_PIXELS,
  createBrowserPlatform,
  readBodyWithLimit,
  readDeclaredPicture,
  refuseOversizedPicture,
  sniffImageType,
  type DecodePlatform,
} from "../decode";
import { catalogGifUrl } from "./catalog";
import { createConcurrencyLimit, type LimitedRunner } from "./concurrencyLimit";

export const THUMBNAIL_WIDTH = 240;
/** Thumbnails loaded (downloaded and decoded) at once. */
export const THUMBNAIL_CONCURRENCY = 3;

export const THUMBNAIL_FAILED_TEXT = "Không tải được ảnh xem trước";
const DOWNLOAD_FAILED = "thumbnail download failed";

/** The canvas height for a picture shown 240 pixels wide. */
export function thumbnailHeight(width: number, height: number): number {
  return Math.max(1, Math.round((THUMBNAIL_WIDTH * height) / width));
}

export interface ThumbnailRequest {
  readonly filename: string;
  /** The GIF's bytes in hand; without them the catalogue file is downloaded. */
  readonly blob?: Blob | undefined;
}

export type ThumbnailLoader = (request: ThumbnailRequest, signal: AbortSignal) => Promise<ImageBitmap>;

export interface ThumbnailLoaderOptions {
  readonly fetch?: typeof fetch;
  readonly platform?: DecodePlatform;
  /** Runs each load in turn; by default at most THUMBNAIL_CONCURRENCY of them at once. */
  readonly run?: LimitedRunner;
}

async function readBytes(request: ThumbnailRequest, signal: AbortSignal, download: typeof fetch): Promise<Uint8Array> {
  let blob = request.blob;
  if (!blob) {
    const response = await download(catalogGifUrl(request.filename), { signal });
    if (!response.ok) {
      await response.body?.cancel().catch(() => undefined);
      throw new Error(DOWNLOAD_FAILED);
    }
    blob = await readBodyWithLimit(response, signal);
  }
  if (blob.size > MAX_FILE_BYTES) throw new Error(FILE_TOO_LARGE_TEXT);
  const bytes = new Uint8Array(await blob.arrayBuffer());
  signal.throwIfAborted();
  return bytes;
}

async function firstFrame(bytes: Uint8Array, signal: AbortSignal, platform: DecodePlatform): Promise<ImageBitmap> {
  const type = sniffImageType(bytes);
  // A small file may declare a picture whose decoding would take gigabytes.
  refuseOversizedPicture(readDeclaredPicture(bytes, type));
  const source = await platform.openAnimation(bytes, type, signal);
  if (!source) {
    const still = await platform.decodeStill(bytes, type);
    try {
      return await scaled(still, still.width, still.height, signal, platform);
    } finally {
      still.close();
    }
  }
  try {
    if (source.frameCount < 1) throw new Error(THUMBNAIL_FAILED_TEXT);
    const picture = await source.decodeFrame(0);
    try {
      return await scaled(picture.image, picture.width, picture.height, signal, platform);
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
  signal: AbortSignal,
  platform: DecodePlatform,
): Promise<ImageBitmap> {
  signal.throwIfAborted();
  if (width * height > MAX_PICTURE_PIXELS) throw new Error(PICTURE_TOO_LARGE_TEXT);
  const canvas = platform.createCanvas(THUMBNAIL_WIDTH, thumbnailHeight(width, height));
  canvas.paint(image);
  const bitmap = await canvas.toBitmap();
  if (signal.aborted) {
    bitmap.close();
    signal.throwIfAborted();
  }
  return bitmap;
}

export function createThumbnailLoader(options: ThumbnailLoaderOptions = {}): ThumbnailLoader {
  let platform = options.platform;
  const run = options.run ?? createConcurrencyLimit(THUMBNAIL_CONCURRENCY);
  return (request, signal) =>
    run(async () => {
      const bytes = await readBytes(request, signal, options.fetch ?? ((input, init) => fetch(input, init)));
      return firstFrame(bytes, signal, (platform ??= createBrowserPlatform()));
    }, signal);
}

/** The loader every thumbnail of the interface shares, so that the limit holds across panels. */
export const loadThumbnail: ThumbnailLoader = createThumbnailLoader();
