import { untilAborted } from "./abortable";
import { DOWNLOAD_TOO_LARGE_TEXT, MAX_FILE_BYTES } from "./limits";

/**
 * Reads a downloaded body into a blob, refusing it as soon as it is known to exceed the limit:
 * from its Content-Length before reading, otherwise as the bytes arrive.
 */
export async function readBodyWithLimit(
  response: Response,
  signal: AbortSignal,
  limit: number = MAX_FILE_BYTES,
): Promise<Blob> {
  const type = response.headers.get("Content-Type") || "image/gif";
  const declared = Number(response.headers.get("Content-Length"));
  if (declared > limit) {
    await response.body?.cancel().catch(() => undefined);
    throw new Error(DOWNLOAD_TOO_LARGE_TEXT);
  }
  signal.throwIfAborted();
  if (!response.body) return new Blob([], { type });

  const reader = response.body.getReader();
  const chunks: Uint8Array<ArrayBuffer>[] = [];
  let total = 0;
  try {
    for (;;) {
      signal.throwIfAborted();
      // A stalled read gives way to the abort instead of holding the caller.
      const { done, value } = await untilAborted(reader.read(), signal);
      signal.throwIfAborted();
      if (done) break;
      total += value.byteLength;
      if (total > limit) throw new Error(DOWNLOAD_TOO_LARGE_TEXT);
      chunks.push(value.slice());
    }
    return new Blob(chunks, { type });
  } catch (error) {
    await reader.cancel().catch(() => undefined);
    throw error;
  } finally {
    reader.releaseLock();
  }
}
