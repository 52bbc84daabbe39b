// Thumbnails: the first frame of a GIF, scaled to 240 pixels wide, decoded off the page's thread.
// Downloading and decoding run under one small limit, so a panel full of large GIFs never holds
// more than a few of them in memory or in the decoder at once.
import { decodeFirstFrame, readBodyWithLimit, scaledHeight, type DecodePlatform } from "../decode";
import { catalogGifUrl } from "./catalog";
import { createConcurrencyLimit, type LimitedRunner } from "./concurrencyLimit";

export const THUMBNAIL_WIDTH = 240;
/** Thumbnails loaded (downloaded and decoded) at once. */
export const THUMBNAIL_CONCURRENCY = 3;

export const THUMBNAIL_FAILED_TEXT = "Không tải được ảnh xem trước";
const DOWNLOAD_FAILED = "thumbnail download failed";

/** The canvas height for a picture shown 240 pixels wide. */
export function thumbnailHeight(width: number, height: number): number {
  return scaledHeight(THUMBNAIL_WIDTH, width, height);
}

export interface ThumbnailRequest {
  readonly filename: string;
  /** The GIF's bytes in hand; without them the catalogue file is downloaded. */
  readonly blob?: Blob | undefined;
}

export type ThumbnailLoader = (request: ThumbnailRequest, signal: AbortSignal) => Promise<ImageBitmap>;

export interface ThumbnailLoaderOptions {
  readonly fetch?: typeof fetch;
  /** Decode on this thread with this platform instead of in the decode worker. */
  readonly platform?: DecodePlatform;
  /** Runs each load in turn; by default at most THUMBNAIL_CONCURRENCY of them at once. */
  readonly run?: LimitedRunner;
}

async function readBlob(request: ThumbnailRequest, signal: AbortSignal, download: typeof fetch): Promise<Blob> {
  if (request.blob) return request.blob;
  const response = await download(catalogGifUrl(request.filename), { signal });
  if (!response.ok) {
    await response.body?.cancel().catch(() => undefined);
    throw new Error(DOWNLOAD_FAILED);
  }
  return readBodyWithLimit(response, signal);
}

export function createThumbnailLoader(options: ThumbnailLoaderOptions = {}): ThumbnailLoader {
  const run = options.run ?? createConcurrencyLimit(THUMBNAIL_CONCURRENCY);
  const download = options.fetch ?? ((input, init) => fetch(input, init));
  return (request, signal) =>
    run(async () => decodeFirstFrame(await readBlob(request, signal, download), THUMBNAIL_WIDTH, signal, options.platform), signal);
}

/** The loader every thumbnail of the interface shares, so that the limit holds across panels. */
export const loadThumbnail: ThumbnailLoader = createThumbnailLoader();
