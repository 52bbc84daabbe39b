// Frame bytes for adapter tests.

// `length` bytes in which key k is (k, 100 + k, 200 - k) plus a seed: every key its own colour,
// and each channel tells the keys apart.
export function keyFrame(seed: number, length: number): Uint8Array {
  return Uint8Array.from({ length }, (_, i) => {
    const key = Math.floor(i / 3);
    return ([key, 100 + key, 200 - key][i % 3]! + seed) % 256;
  });
}
