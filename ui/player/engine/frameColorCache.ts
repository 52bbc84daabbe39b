import type { KeyColors, KeyboardModel, Rgb } from "../../keyboards/models";

export const FRAME_CACHE_BYTES = 1_048_576;

// The key colours of frames already sampled, for one animation under one placement and
// brightness, so that a looping animation samples each frame once. Stored as R, G, B per key in
// the order of the model's key list; when full, the entries stored first go first (reading does
// not renew an entry).
export class FrameColorCache {
  private readonly frames = new Map<number, Uint8Array>();
  private storedBytes = 0;

  constructor(
    readonly keyboard: KeyboardModel,
    readonly byteLimit: number = FRAME_CACHE_BYTES,
  ) {}

  get bytes(): number {
    return this.storedBytes;
  }

  get size(): number {
    return this.frames.size;
  }

  clear(): void {
    this.frames.clear();
    this.storedBytes = 0;
  }

  get(index: number): Record<number, Rgb> | undefined {
    const stored = this.frames.get(index);
    return stored && this.colorsOf(stored);
  }

  // The stored R, G, B per key in the order of the model's key list, not to be written to: a
  // frame's LED output is built from it without a colour per key.
  stored(index: number): Readonly<Uint8Array> | undefined {
    return this.frames.get(index);
  }

  // Key id -> colour, for every key of the list, of colours stored in its order.
  colorsOf(stored: Readonly<Uint8Array>): Record<number, Rgb> {
    const colors: Record<number, Rgb> = {};
    this.keyboard.keys.forEach((key, position) => {
      const at = 3 * position;
      colors[key.id] = [stored[at] ?? 0, stored[at + 1] ?? 0, stored[at + 2] ?? 0];
    });
    return colors;
  }

  set(index: number, colors: KeyColors): void {
    const size = this.keyboard.keys.length * 3;
    if (size > this.byteLimit) return;
    const previous = this.frames.get(index);
    if (previous) {
      this.storedBytes -= previous.length;
      this.frames.delete(index);
    }
    for (const [oldest, stored] of this.frames) {
      if (this.storedBytes + size <= this.byteLimit) break;
      this.frames.delete(oldest);
      this.storedBytes -= stored.length;
    }
    const entry = new Uint8Array(size);
    this.keyboard.keys.forEach((key, position) => {
      const color = Object.hasOwn(colors, key.id) ? colors[key.id] : undefined;
      if (color) entry.set(color, 3 * position);
    });
    this.frames.set(index, entry);
    this.storedBytes += size;
  }
}
