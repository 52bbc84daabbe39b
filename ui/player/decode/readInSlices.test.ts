import { describe, expect, it } from "vitest";
import { readInSlices } from "./readInSlices";

/** A Blob over `bytes` that records the size of every read. */
function blobOf(bytes: Uint8Array, reads: number[]): Blob {
  const make = (part: Uint8Array): Blob =>
    ({
      size: part.length,
      slice: (start: number, end: number) => make(part.subarray(start, Math.min(end, part.length))),
      arrayBuffer: async () => {
        reads.push(part.length);
        return part.slice().buffer;
      },
    }) as unknown as Blob;
  return make(bytes);
}

describe("readInSlices", () => {
  it.each([
    ["a blob of two and a half slices", 10, [4, 4, 2]],
    ["a blob of exactly one slice", 4, [4]],
    ["an empty blob", 0, [0]],
  ])("reads %s in order, never more than a slice at a time", async (_, length, expectedReads) => {
    const bytes = Uint8Array.from({ length }, (_, i) => (i * 7) & 0xff);
    const reads: number[] = [];
    const buffer = await readInSlices(blobOf(bytes, reads), 4);
    expect(new Uint8Array(buffer)).toEqual(bytes);
    expect(reads).toEqual(expectedReads);
  });
});
