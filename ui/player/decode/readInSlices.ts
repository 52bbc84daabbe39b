// Reading a large in-memory Blob at once holds the page's thread for as long as the copy takes
// (about 0.3-0.5 s for 38 MB in WebKitGTK, from a worker too); a slice at a time it never does.

/** Bytes read at a time. */
export const READ_SLICE_BYTES = 1_048_576;

/** All bytes of `blob`, read a slice at a time. */
export async function readInSlices(blob: Blob, sliceBytes = READ_SLICE_BYTES): Promise<ArrayBuffer> {
  if (blob.size <= sliceBytes) return blob.arrayBuffer();
  const bytes = new Uint8Array(blob.size);
  for (let at = 0; at < blob.size; at += sliceBytes) {
    bytes.set(new Uint8Array(await blob.slice(at, at + sliceBytes).arrayBuffer()), at);
  }
  return bytes.buffer;
}
