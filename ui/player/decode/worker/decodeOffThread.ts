// The page's side of the decode worker: one worker per job (a picture, or a thumbnail), ended when
// the job is done, failed or cancelled. Ending the worker is the cancel: it stops at once, even
// inside a frame, and every canvas it made goes with it.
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

/** Whether this engine's workers decode; unknown until the first worker answered. */
let workerDecodes: boolean | null = null;

/**
 * Runs `offThread` where the engine's workers can decode, so that the page's thread stays free
 * however long the picture takes; `here` where they cannot (learnt from the first worker that
 * answers), or where the engine has no workers.
 */
export async function preferWorker<T>(offThread: () => Promise<T>, here: () => Promise<T>): Promise<T> {
  if (workerDecodes !== false && typeof Worker === "function") {
    try {
      const result = await offThread();
      workerDecodes = true;
      return result;
    } catch (error) {
      if (!(error instanceof DecodeWorkerUnavailable)) throw error;
      workerDecodes = false;
    }
  }
  return here();
}

interface Job<T> {
  readonly request: DecodeRequest;
  /** The job's result, when the reply carries it. */
  result(reply: DecodeReply): T | undefined;
  /** Releases a result that crossed the cancel: its bitmaps are the page's to close. */
  discard(result: T): void;
  onProgress?(percent: number): void;
}

/**
 * Runs one job in a worker. Rejects with DecodeWorkerUnavailable when the worker cannot run here
 * (before any answer), with the signal's reason on an abort, and otherwise as the job itself
 * failed (a translation key, or the engine's error by its name).
 */
function runInWorker<T>(job: Job<T>, signal: AbortSignal, startWorker: StartWorker): Promise<T> {
  if (signal.aborted) return Promise.reject(signal.reason);
  let worker: WorkerLike;
  try {
    worker = startWorker();
  } catch {
    return Promise.reject(new DecodeWorkerUnavailable("the decode worker cannot start"));
  }
  return new Promise<T>((resolve, reject) => {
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
      const result = job.result(data);
      if (settled) {
        if (result !== undefined) job.discard(result);
        return;
      }
      if (result !== undefined) {
        if (finish()) resolve(result);
        return;
      }
      switch (data.kind) {
        case "progress":
          job.onProgress?.(data.percent);
          return;
        case "failed": {
          const error = new Error(data.message);
          error.name = data.name;
          if (finish()) reject(error);
          return;
        }
        case "unavailable":
          if (finish()) reject(new DecodeWorkerUnavailable("the decode worker cannot draw"));
          return;
        default:
          if (finish()) reject(new Error(`the decode worker answered "${data.kind}" out of turn`));
      }
    };
    worker.onerror = (event) => {
      event.preventDefault?.();
      if (!finish()) return;
      // A worker that never answered did not start (its script missing or refused): decode on the
      // page. One that failed on the way failed the job.
      reject(heard ? new Error("") : new DecodeWorkerUnavailable("the decode worker failed to start"));
    };
    worker.postMessage(job.request);
  });
}

function closeFrames(animation: { frames: readonly { bitmap: ImageBitmap }[] }): void {
  for (const frame of animation.frames) frame.bitmap.close();
}

/** Decodes the whole picture `file` in a worker, passing its progress on. */
export function decodeOffThread(
  file: Blob,
  name: string,
  signal: AbortSignal,
  onProgress: (percent: number) => void,
  startWorker: StartWorker = startBrowserWorker,
): Promise<DecodedAnimation> {
  return runInWorker<DecodedAnimation>(
    {
      request: { kind: "animation", file, name },
      result: (reply) => (reply.kind === "done" ? { ...reply.animation, frames: [...reply.animation.frames] } : undefined),
      discard: closeFrames,
      onProgress,
    },
    signal,
    startWorker,
  );
}

/** Decodes the first frame of `file` in a worker, scaled to `width` wide. */
export function firstFrameOffThread(
  file: Blob,
  width: number,
  signal: AbortSignal,
  startWorker: StartWorker = startBrowserWorker,
): Promise<ImageBitmap> {
  return runInWorker<ImageBitmap>(
    {
      request: { kind: "first-frame", file, width },
      result: (reply) => (reply.kind === "frame" ? reply.bitmap : undefined),
      discard: (bitmap) => bitmap.close(),
    },
    signal,
    startWorker,
  );
}
