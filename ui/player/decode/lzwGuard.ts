// omggif's LZW decoder trusts its input: a code that names a table entry not yet made (possible
// only in a damaged file) can leave entries that point at each other, and omggif then follows
// them for ever. Browsers stop a frame's data at the first such code; this does the same before
// omggif sees the data, so that every entry it follows points at a smaller one.

const MAX_TABLE = 4096;

function readCode(data: Uint8Array, bit: number, size: number): number {
  // A code of at most 12 bits starting anywhere in a byte lies within 3 bytes.
  const at = bit >> 3;
  const window = (data[at] ?? 0) | ((data[at + 1] ?? 0) << 8) | ((data[at + 2] ?? 0) << 16);
  return (window >> (bit & 7)) & ((1 << size) - 1);
}

/** `data` up to the code at `bit`, followed by an end-of-information code of `size` bits. */
function endAt(data: Uint8Array, bit: number, size: number, endCode: number): Uint8Array {
  const out = new Uint8Array((bit + size + 7) >> 3);
  out.set(data.subarray(0, Math.min(data.length, out.length)));
  for (let i = 0; i < size; i += 1) {
    const at = bit + i;
    const mask = 1 << (at & 7);
    if ((endCode >> i) & 1) out[at >> 3]! |= mask;
    else out[at >> 3]! &= ~mask;
  }
  return out;
}

/**
 * The LZW data of one frame (its sub-blocks' bytes joined), ended at the first code that names
 * an entry not yet made since the last clear code. Walks the codes exactly as omggif reads them.
 */
export function guardLzwData(data: Uint8Array, minimumCodeSize: number): Uint8Array {
  const clearCode = 1 << minimumCodeSize;
  const endCode = clearCode + 1;
  const totalBits = data.length * 8;
  let size = minimumCodeSize + 1;
  let nextCode = endCode + 1;
  let hasPrevious = false;
  let bit = 0;
  while (bit + size <= totalBits) {
    const code = readCode(data, bit, size);
    if (code === clearCode) {
      bit += size;
      size = minimumCodeSize + 1;
      nextCode = endCode + 1;
      hasPrevious = false;
      continue;
    }
    if (code === endCode) return data;
    const known = code < clearCode || (hasPrevious && code > endCode && code <= nextCode);
    if (!known) return endAt(data, bit, size, endCode);
    bit += size;
    if (hasPrevious && nextCode < MAX_TABLE) {
      nextCode += 1;
      if (nextCode >= 1 << size && size < 12) size += 1;
    }
    hasPrevious = true;
  }
  return data;
}
