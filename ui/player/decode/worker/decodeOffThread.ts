// The page's side of the decode worker: one worker per picture, ended when the picture is done,
// failed or cancelled. Ending the worker is the cancel: it stops at once, even inside a frame.
import type { DecodedAnimation } from "../types";
import { DECODE_WORKER_URL, type DecodeReply, type DecodeRequest } from "./protocol";

/** What the page needs to start a worker; the browser's Worker by default. */
export interface WorkerLike {
  onmessage: ((event: MessageEvent<DecodeReply>) => void) | null;
  onerror: ((event: Event) => void) | null;
  postMessage(message: DecodeRequest): void;
  terminate(): void;
}

export type StartWorker = () => WorkerLike;

/** The worker could not decode here (no worker, or one that cannot draw): decode on the page. */
export class DecodeWorkerUnavailable extends Error {
  override readonly name = "DecodeWorkerUnavailable";
}

const startBrowserWorker: StartWorker = () => new Worker(DECODE_WORKER_URL) as unknown as WorkerLike;

function closeFrames(animation: { frames: readonly { bitmap: ImageBitmap }[] }): void {
  for (const frame of animation.frames) frame.bitmap.close();
}

/**
 * Decodes `file` in a worker. Rejects with DecodeWorkerUnavailable when the worker cannot run
 * here (before any progress), with the signal's reason on an abort, and otherwise as the decode
 * itself failed (a translation key, or the engine's error by its name).
 */
export function decodeOffThread(
  file: Blob,
  name: string,
  signal: AbortSignal,
  onProgress: (percent: number) => void,
  startWorker: StartWorker = startBrowserWorker,
): Promise<DecodedAnimation> {
  if (signal.aborted) return Promise.reject(signal.reason);
  let worker: WorkerLike;
  try {
    worker = startWorker();
  } catch {
    return Promise.reject(new DecodeWorkerUnavailable("the decode worker cannot start"));
  }
  return new Promise<DecodedAnimation>((resolve, reject) => {
    let settled = false;
    let heard = false;
    const finish = (): boolean => {
      if (settled) return false;
      settled = true;
      worker.terminate();
      signal.removeEventListener("abort", onAbort);
      return true;
    };
    const onAbort = () => {
      if (finish()) reject(signal.reason);
    };
    signal.addEventListener("abort", onAbort, { once: true });
    worker.onmessage = ({ data }) => {
      heard = true;
      if (settled) {
        // A result that crossed the cancel: its bitmaps are ours to close.
        if (data.kind === "done") closeFrames(data.animation);
        return;
      }
      switch (data.kind) {
        case "progress":
          onProgress(data.percent);
          return;
        case "done":
          if (finish()) resolve({ ...data.animation, frames: [...data.animation.frames] });
          return;
        case "failed": {
          const error = new Error(data.message);
          error.name = data.name;
          if (finish()) reject(error);
          return;
        }
        case "unavailable":
          if (finish()) reject(new DecodeWorkerUnavailable("the decode worker cannot draw"));
      }
    };
    worker.onerror = (event) => {
      event.preventDefault?.();
      if (!finish()) return;
      // A worker that never answered did not start (its script missing or refused): decode on the
      // page. One that failed on the way failed the picture.
      reject(heard ? new Error("") : new DecodeWorkerUnavailable("the decode worker failed to start"));
    };
    worker.postMessage({ file, name });
  });
}
