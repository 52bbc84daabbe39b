// The decode worker: decodes one picture off the page's thread, where a large frame may take a
// second without the window freezing, and hands the frames back as bitmaps. The page ends the
// worker to cancel, so nothing here needs to watch for an abort.
import { createBrowserPlatform } from "../browserPlatform";
import { decodeImage } from "../decodeImage";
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

async function decode({ file, name }: DecodeRequest): Promise<void> {
  // Scaling and bitmaps need a canvas that works in a worker.
  if (typeof OffscreenCanvas !== "function" || typeof createImageBitmap !== "function") {
    reply({ kind: "unavailable" });
    return;
  }
  try {
    const record = { name, size: file.size, arrayBuffer: () => readInSlices(file) };
    const animation = await decodeImage(
      record,
      new AbortController().signal,
      (percent) => reply({ kind: "progress", percent }),
      createBrowserPlatform(),
    );
    reply({ kind: "done", animation }, animation.frames.map((frame) => frame.bitmap));
  } catch (error) {
    // The refusals' texts are translation keys; an engine's DOMException keeps its name.
    const { name: errorName = "Error", message = "" } = typeof error === "object" && error !== null ? (error as Partial<Error>) : {};
    reply({ kind: "failed", name: String(errorName), message: String(message) });
  }
}

scope.onmessage = (event) => void decode(event.data);
