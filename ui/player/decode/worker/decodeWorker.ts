// The decode worker: does one job off the page's thread, where a large frame may take a second
// without the window freezing, and hands the result back as bitmaps: a whole picture, or the
// first frame of one for a thumbnail. The page ends the worker to cancel, so nothing here needs
// to watch for an abort.
import { createBrowserPlatform } from "../browserPlatform";
import { decodeImage } from "../decodeImage";
import { firstFrameHere } from "../firstFrame";
import { readInSlices } from "../readInSlices";
import type { DecodeReply, DecodeRequest } from "./protocol";

interface WorkerScope {
  onmessage: ((event: MessageEvent<DecodeRequest>) => void) | null;
  postMessage(message: DecodeReply, transfer?: Transferable[]): void;
}

const scope = self as unknown as WorkerScope;

function reply(message: DecodeReply, transfer: Transferable[] = []): void {
  scope.postMessage(message, transfer);
}

async function run(request: DecodeRequest): Promise<void> {
  const never = new AbortController().signal;
  const platform = createBrowserPlatform();
  if (request.kind === "first-frame") {
    const bitmap = await firstFrameHere(request.file, request.width, never, platform);
    reply({ kind: "frame", bitmap }, [bitmap]);
    return;
  }
  const { file, name } = request;
  const record = { name, size: file.size, arrayBuffer: () => readInSlices(file) };
  const animation = await decodeImage(record, never, (percent) => reply({ kind: "progress", percent }), platform);
  reply({ kind: "done", animation }, animation.frames.map((frame) => frame.bitmap));
}

async function answer(request: DecodeRequest): Promise<void> {
  // Scaling and bitmaps need a canvas that works in a worker.
  if (typeof OffscreenCanvas !== "function" || typeof createImageBitmap !== "function") {
    reply({ kind: "unavailable" });
    return;
  }
  try {
    await run(request);
  } catch (error) {
    // The refusals' texts are translation keys; an engine's DOMException keeps its name.
    const { name: errorName = "Error", message = "" } = typeof error === "object" && error !== null ? (error as Partial<Error>) : {};
    reply({ kind: "failed", name: String(errorName), message: String(message) });
  }
}

scope.onmessage = (event) => void answer(event.data);
