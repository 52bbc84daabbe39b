import type { AnimationFrame, TrimBounds, WorkingCanvas } from "./types";

/** Largest channel difference from the border colour that still counts as border. */
const BORDER_TOLERANCE = 12;
const WHOLE_PICTURE: TrimBounds = [0, 0, 1, 1];

/**
 * Gathers the trim rectangle frame by frame, so that a long animation can be scanned in pieces:
 * the rectangle around the content of a picture on a uniform border, over all frames, as fractions
 * of the working size; the whole picture when a corner leaves the border colour or nothing differs
 * from it.
 */
export class TrimScanner {
  private reference: [number, number, number] | null = null;
  private left: number;
  private top: number;
  private right = 0;
  private bottom = 0;
  private noBorder = false;

  constructor(private readonly canvas: WorkingCanvas) {
    this.left = canvas.width;
    this.top = canvas.height;
  }

  /** Scans one more frame; false once the answer is the whole picture whatever follows. */
  add(frame: AnimationFrame): boolean {
    if (this.noBorder) return false;
    const { width, height } = this.canvas;
    this.canvas.paint(frame.bitmap);
    const pixels = this.canvas.readPixels();
    this.reference ??= [pixels[0]!, pixels[1]!, pixels[2]!];
    const [r, g, b] = this.reference;
    const differs = (at: number): boolean =>
      Math.abs(pixels[at]! - r) > BORDER_TOLERANCE ||
      Math.abs(pixels[at + 1]! - g) > BORDER_TOLERANCE ||
      Math.abs(pixels[at + 2]! - b) > BORDER_TOLERANCE;
    const corners = [0, width - 1, (height - 1) * width, height * width - 1];
    if (corners.some((corner) => differs(corner * 4))) {
      this.noBorder = true;
      return false;
    }
    for (let y = 0; y < height; y += 1) {
      for (let x = 0; x < width; x += 1) {
        if (!differs((y * width + x) * 4)) continue;
        if (x < this.left) this.left = x;
        if (y < this.top) this.top = y;
        if (x + 1 > this.right) this.right = x + 1;
        if (y + 1 > this.bottom) this.bottom = y + 1;
      }
    }
    return true;
  }

  bounds(): TrimBounds {
    const { width, height } = this.canvas;
    if (!this.noBorder && this.right > this.left && this.bottom > this.top) {
      return [this.left / width, this.top / height, this.right / width, this.bottom / height];
    }
    return WHOLE_PICTURE;
  }
}

/** The trim rectangle of all frames at once. */
export function computeTrimBounds(frames: readonly AnimationFrame[], canvas: WorkingCanvas): TrimBounds {
  const scanner = new TrimScanner(canvas);
  for (const frame of frames) if (!scanner.add(frame)) break;
  return scanner.bounds();
}
