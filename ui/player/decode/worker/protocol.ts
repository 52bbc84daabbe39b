// The messages between the page and the decode worker.
import type { TrimBounds } from "../types";

/** Where the program serves the worker's script. */
export const DECODE_WORKER_URL = "/keyboard-config/decode-worker.js";

/**
 * Page to worker: one job, after which the worker is ended. "animation": the whole picture, as
 * the workspace opens it; "first-frame": its first frame scaled to `width` wide, as a thumbnail.
 */
export type DecodeRequest =
  | { readonly kind: "animation"; readonly file: Blob; readonly name: string }
  | { readonly kind: "first-frame"; readonly file: Blob; readonly width: number };

export interface DecodedAnimationMessage {
  readonly name: string;
  readonly width: number;
  readonly height: number;
  readonly frames: readonly { readonly bitmap: ImageBitmap; readonly duration: number }[];
  readonly ends: readonly number[];
  readonly duration: number;
  readonly bounds: TrimBounds;
}

/** Worker to page. "unavailable": this engine's workers cannot draw, the page decodes itself. */
export type DecodeReply =
  | { readonly kind: "unavailable" }
  | { readonly kind: "progress"; readonly percent: number }
  | { readonly kind: "done"; readonly animation: DecodedAnimationMessage }
  | { readonly kind: "frame"; readonly bitmap: ImageBitmap }
  | { readonly kind: "failed"; readonly name: string; readonly message: string };
