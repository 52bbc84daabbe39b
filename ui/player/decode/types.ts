import type { Scheduler } from "./slices";
import type { ImageType } from "./sniff";

/** One moment of an animation: the complete picture over black, at the working size. */
export interface AnimationFrame {
  readonly bitmap: ImageBitmap;
  /** ms, at least 20, may be fractional. */
  readonly duration: number;
}

/** [left, top, right, bottom] as fractions 0..1 of the working size. */
export type TrimBounds = readonly [number, number, number, number];

export interface DecodedAnimation {
  name: string;
  /** Size of the source picture (not the working size). */
  readonly width: number;
  readonly height: number;
  /** In display order, at least one; the animation owns their bitmaps. */
  readonly frames: readonly AnimationFrame[];
  /** Cumulative end time of each frame, in ms. */
  readonly ends: readonly number[];
  readonly duration: number;
  readonly bounds: TrimBounds;
}

/** What decodeImage reads: a File, or any record with a name, a size and its bytes. */
export interface ImageFileRecord {
  readonly name: string;
  readonly size: number;
  arrayBuffer(): Promise<ArrayBuffer>;
}

/** A decoded frame in hand: the complete picture of that moment, released once drawn. */
export interface DecodedPicture {
  readonly image: CanvasImageSource;
  readonly width: number;
  readonly height: number;
  /** Display time in microseconds, or null when the file gives none. */
  readonly durationUs: number | null;
  close(): void;
}

/** An animated-image decoder opened on one whole file. */
export interface AnimationSource {
  readonly frameCount: number;
  /** The complete picture to show at frame `index`, disposal and blending applied. */
  decodeFrame(index: number): Promise<DecodedPicture>;
  close(): void;
}

/** A canvas of the working size that frames are scaled into. */
export interface WorkingCanvas {
  readonly width: number;
  readonly height: number;
  /** Fills the canvas with black and draws the image scaled to the whole canvas. */
  paint(image: CanvasImageSource): void;
  toBitmap(): Promise<ImageBitmap>;
  /** RGBA bytes of the whole canvas. */
  readPixels(): Uint8ClampedArray;
}

/** What decoding needs from the engine; the browser's is the default. */
export interface DecodePlatform {
  /** Opens the animated-image decoder for this type, or gives null where there is none for it. */
  openAnimation(bytes: Uint8Array, type: ImageType, signal: AbortSignal): Promise<AnimationSource | null>;
  /** Decodes a still file into one bitmap at its own size. */
  decodeStill(bytes: Uint8Array, type: ImageType): Promise<ImageBitmap>;
  createCanvas(width: number, height: number): WorkingCanvas;
  /** The thread's clock and pauses between slices of work; the page's own by default. */
  readonly scheduler?: Scheduler;
}
