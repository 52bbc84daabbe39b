// Builds the complete picture of each GIF frame, as a browser shows it: omggif turns a frame's
// LZW data into palette indices; the compositing here applies the palette, transparency, the
// frame's offset, clipping to the screen and the previous frame's disposal.
import { GifReader } from "omggif";
import type { GifFrameLayout, GifLayout } from "./gifLayout";
import { guardLzwData } from "./lzwGuard";

// omggif draws a frame into a buffer as wide as its GIF's screen, at the frame's offset and
// without clipping. Each frame is therefore handed to it as a GIF of its own: screen = frame,
// offset 0, and a palette whose entry k is (k, 0, 0), so that the red byte of each pixel is its
// palette index. Where a frame's data is cut short, omggif gives the rest of the frame index 0.
const STANDALONE_HEAD = 13 + 256 * 3;
const INDEX_PALETTE = (() => {
  const palette = new Uint8Array(256 * 3);
  for (let k = 0; k < 256; k += 1) palette[k * 3] = k;
  return palette;
})();

function standaloneFrame(bytes: Uint8Array, frame: GifFrameLayout): Uint8Array {
  const data = guardLzwData(joinSubBlocks(bytes, frame), frame.lzwMinimumCodeSize);
  const blocks = Math.ceil(data.length / 255);
  const out = new Uint8Array(STANDALONE_HEAD + 11 + data.length + blocks + 2);
  out.set([0x47, 0x49, 0x46, 0x38, 0x39, 0x61]); // GIF89a
  out[6] = frame.width & 0xff;
  out[7] = frame.width >> 8;
  out[8] = frame.height & 0xff;
  out[9] = frame.height >> 8;
  out[10] = 0xf7; // a global table of 256 entries
  out.set(INDEX_PALETTE, 13);
  let p = STANDALONE_HEAD;
  out[p] = 0x2c;
  out[p + 5] = frame.width & 0xff;
  out[p + 6] = frame.width >> 8;
  out[p + 7] = frame.height & 0xff;
  out[p + 8] = frame.height >> 8;
  out[p + 9] = frame.interlaced ? 0x40 : 0;
  out[p + 10] = frame.lzwMinimumCodeSize;
  p += 11;
  for (let from = 0; from < data.length; from += 255) {
    const block = data.subarray(from, from + 255);
    out[p] = block.length;
    out.set(block, p + 1);
    p += block.length + 1;
  }
  out[p] = 0; // end of the data
  out[p + 1] = 0x3b;
  return out;
}

/** The bytes of a frame's data sub-blocks, joined; a last block cut short by the file's end counts as far as it goes. */
function joinSubBlocks(bytes: Uint8Array, frame: GifFrameLayout): Uint8Array {
  let length = 0;
  for (let p = frame.dataOffset; p < frame.dataEnd && bytes[p] !== 0; p += 1 + bytes[p]!) {
    length += Math.min(bytes[p]!, frame.dataEnd - p - 1);
  }
  const out = new Uint8Array(length);
  let q = 0;
  for (let p = frame.dataOffset; p < frame.dataEnd && bytes[p] !== 0; p += 1 + bytes[p]!) {
    const payload = bytes.subarray(p + 1, Math.min(p + 1 + bytes[p]!, frame.dataEnd));
    out.set(payload, q);
    q += payload.length;
  }
  return out;
}

export class GifComposer {
  readonly width: number;
  readonly height: number;
  private readonly screen: Uint8ClampedArray<ArrayBuffer>;
  private readonly screen32: Uint32Array;
  private saved: Uint32Array | null = null;
  private next = 0;
  private previous: GifFrameLayout | null = null;
  private readonly colours = new Uint32Array(256);
  private readonly colourBytes = new Uint8Array(this.colours.buffer);
  private scratch = new Uint8Array(0);

  constructor(
    private readonly bytes: Uint8Array,
    private readonly layout: GifLayout,
  ) {
    this.width = layout.width;
    this.height = layout.height;
    this.screen = new Uint8ClampedArray(this.width * this.height * 4);
    this.screen32 = new Uint32Array(this.screen.buffer);
  }

  /**
   * The RGBA screen after frame `index` (transparent where nothing was drawn). Frames are composed
   * in order from 0; the buffer is reused and is valid until the next call.
   */
  compose(index: number): Uint8ClampedArray<ArrayBuffer> {
    if (index !== this.next) throw new RangeError(`GIF frames are composed in order: ${this.next} comes next`);
    const frame = this.layout.frames[index]!;
    this.dispose(this.previous);
    if (frame.disposal === "previous") {
      if (this.saved) this.saved.set(this.screen32);
      else this.saved = this.screen32.slice();
    }
    this.draw(frame);
    this.previous = frame;
    this.next += 1;
    return this.screen;
  }

  private dispose(frame: GifFrameLayout | null): void {
    if (!frame) return;
    if (frame.disposal === "previous" && this.saved) {
      this.screen32.set(this.saved);
    } else if (frame.disposal === "background") {
      // Browsers clear to transparent (over black in the end), not to the background colour.
      const right = Math.min(this.width, frame.left + frame.width);
      const bottom = Math.min(this.height, frame.top + frame.height);
      for (let y = frame.top; y < bottom; y += 1) {
        this.screen32.fill(0, y * this.width + frame.left, y * this.width + right);
      }
    }
  }

  private loadColours(frame: GifFrameLayout): void {
    // Opaque RGBA per index, 0 for the transparent index and for indices past the palette.
    this.colours.fill(0);
    if (frame.paletteOffset < 0) return;
    const count = Math.min(frame.paletteSize, 256);
    for (let k = 0; k < count; k += 1) {
      const from = frame.paletteOffset + k * 3;
      this.colourBytes[k * 4] = this.bytes[from]!;
      this.colourBytes[k * 4 + 1] = this.bytes[from + 1]!;
      this.colourBytes[k * 4 + 2] = this.bytes[from + 2]!;
      this.colourBytes[k * 4 + 3] = 255;
    }
    if (frame.transparentIndex >= 0) this.colours[frame.transparentIndex] = 0;
  }

  private draw(frame: GifFrameLayout): void {
    const right = Math.min(this.width, frame.left + frame.width);
    const bottom = Math.min(this.height, frame.top + frame.height);
    // Frames wholly off screen or without data draw nothing; so does an LZW code size past 8
    // bits, whose indices could not name a palette entry.
    if (right <= frame.left || bottom <= frame.top) return;
    if (frame.lzwMinimumCodeSize > 8 || frame.dataEnd <= frame.dataOffset) return;
    this.loadColours(frame);

    const area = frame.width * frame.height * 4;
    if (this.scratch.length < area) this.scratch = new Uint8Array(area);
    // omggif writes every pixel of the frame (no index is transparent in the standalone GIF).
    const indices = this.scratch.subarray(0, area);
    try {
      new GifReader(standaloneFrame(this.bytes, frame)).decodeAndBlitFrameRGBA(0, indices);
    } catch {
      return; // data omggif cannot walk: the frame stays undrawn, as a browser leaves it
    }

    const colours = this.colours;
    const screen = this.screen32;
    for (let y = frame.top; y < bottom; y += 1) {
      let source = (y - frame.top) * frame.width * 4;
      let target = y * this.width + frame.left;
      for (let x = frame.left; x < right; x += 1, source += 4, target += 1) {
        const colour = colours[indices[source]!]!;
        if (colour !== 0) screen[target] = colour;
      }
    }
  }
}
