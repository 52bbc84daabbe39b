import type { AnimationFrame, TrimBounds, WorkingCanvas } from "./types";

/** Largest channel difference from the border colour that still counts as border. */
const BORDER_TOLERANCE = 12;
const WHOLE_PICTURE: TrimBounds = [0, 0, 1, 1];

/**
 * The rectangle around the content of a picture on a uniform border, over all frames, as
 * fractions of the working size; the whole picture when a corner leaves the border colour or
 * nothing differs from it.
 */
export function computeTrimBounds(frames: readonly AnimationFrame[], canvas: WorkingCanvas): TrimBounds {
  const { width, height } = canvas;
  let reference: [number, number, number] | null = null;
  let left = width;
  let top = height;
  let right = 0;
  let bottom = 0;
  const corners = [0, width - 1, (height - 1) * width, height * width - 1];
  for (const frame of frames) {
    canvas.paint(frame.bitmap);
    const pixels = canvas.readPixels();
    reference ??= [pixels[0]!, pixels[1]!, pixels[2]!];
    const [r, g, b] = reference;
    const differs = (at: number): boolean =>
      Math.abs(pixels[at]! - r) > BORDER_TOLERANCE ||
      Math.abs(pixels[at + 1]! - g) > BORDER_TOLERANCE ||
      Math.abs(pixels[at + 2]! - b) > BORDER_TOLERANCE;
    if (corners.some((corner) => differs(corner * 4))) return WHOLE_PICTURE;
    for (let y = 0; y < height; y += 1) {
      for (let x = 0; x < width; x += 1) {
        if (!differs((y * width + x) * 4)) continue;
        if (x < left) left = x;
        if (y < top) top = y;
        if (x + 1 > right) right = x + 1;
        if (y + 1 > bottom) bottom = y + 1;
      }
    }
  }
  if (right > left && bottom > top) return [left / width, top / height, right / width, bottom / height];
  return WHOLE_PICTURE;
}
