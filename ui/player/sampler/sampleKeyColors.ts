// One colour per key, taken from the sampling canvas's pixels. Pure: RGBA bytes in, colours out.
import { WIN60_MODEL } from "../../keyboards/models";
import type { KeyColors, KeyboardModel, Rgb } from "../../keyboards/models";
import type { SamplingMode } from "../placement";

export interface SamplingOptions {
  readonly mode: SamplingMode;
  // Factor applied to every colour, 0..1.
  readonly brightness: number;
  // 0..96: a key whose chosen pixel's brightest channel is at or below it is off.
  readonly blackLevel: number;
}

export const DEFAULT_SAMPLING: SamplingOptions = Object.freeze({ mode: "median", brightness: 1, blackLevel: 24 });

// Half the median window, in key units.
const WINDOW_HALF = 0.35;

// NaN becomes the minimum.
const clamp = (value: number, min: number, max: number) => (value >= min ? (value <= max ? value : max) : min);

// Reused between calls: three 256-bin histograms, one per channel.
const histograms = new Uint32Array(3 * 256);

function lowerMedian(histogram: Uint32Array, offset: number, m: number): number {
  let count = 0;
  for (let v = 0; v < 256; v++) {
    count += histogram[offset + v] as number;
    if (count > m) return v;
  }
  return 255;
}

// The byte offset of the window pixel nearest in colour to the window's per-channel lower
// medians: a real pixel of the picture, never a mix. Ties go to the pixel nearer the centre pixel,
// then to the first one scanned (rows top down, each left to right).
function medianPixel(
  pixels: ArrayLike<number>,
  width: number,
  x0: number,
  x1: number,
  y0: number,
  y1: number,
  px: number,
  py: number,
): number {
  histograms.fill(0);
  for (let y = y0; y < y1; y++) {
    for (let i = (y * width + x0) * 4, end = (y * width + x1) * 4; i < end; i += 4) {
      histograms[pixels[i] as number]!++;
      histograms[256 + (pixels[i + 1] as number)]!++;
      histograms[512 + (pixels[i + 2] as number)]!++;
    }
  }
  const m = Math.floor(((x1 - x0) * (y1 - y0) - 1) / 2);
  const mr = lowerMedian(histograms, 0, m);
  const mg = lowerMedian(histograms, 256, m);
  const mb = lowerMedian(histograms, 512, m);
  let best = -1;
  let bestColor = Infinity;
  let bestPlace = Infinity;
  for (let y = y0; y < y1; y++) {
    for (let x = x0; x < x1; x++) {
      const i = (y * width + x) * 4;
      const dr = (pixels[i] as number) - mr;
      const dg = (pixels[i + 1] as number) - mg;
      const db = (pixels[i + 2] as number) - mb;
      const color = dr * dr + dg * dg + db * db;
      if (color > bestColor) continue;
      const place = (x - px) * (x - px) + (y - py) * (y - py);
      if (color === bestColor && place >= bestPlace) continue;
      best = i;
      bestColor = color;
      bestPlace = place;
    }
  }
  return best;
}

export function sampleKeyColors(
  pixels: Uint8ClampedArray | Uint8Array,
  width: number,
  height: number,
  options: SamplingOptions = DEFAULT_SAMPLING,
  model: KeyboardModel = WIN60_MODEL,
): KeyColors {
  if (!Number.isInteger(width) || !Number.isInteger(height) || width < 1 || height < 1 || pixels.length !== width * height * 4) {
    throw new Error("Kích thước ảnh lấy màu không hợp lệ.");
  }
  const factor = clamp(options.brightness, 0, 1);
  const level = clamp(options.blackLevel, 0, 96);
  const median = options.mode === "median";
  const colors: Record<number, Rgb> = {};
  for (const key of model.keys) {
    const cx = ((key.x + key.width / 2) / model.columns) * width;
    const cy = ((key.y + 0.5) / model.rows) * height;
    const px = Math.min(width - 1, Math.floor(cx));
    const py = Math.min(height - 1, Math.floor(cy));
    let chosen = (py * width + px) * 4;
    if (median) {
      const hx = ((Math.min(key.width, 1) * WINDOW_HALF) / model.columns) * width;
      const hy = (WINDOW_HALF / model.rows) * height;
      // A key reaching past the layout's edge still gets a window of at least one pixel.
      const x0 = Math.min(width - 1, Math.max(0, Math.floor(cx - hx)));
      const x1 = Math.min(width, Math.max(x0 + 1, Math.ceil(cx + hx)));
      const y0 = Math.min(height - 1, Math.max(0, Math.floor(cy - hy)));
      const y1 = Math.min(height, Math.max(y0 + 1, Math.ceil(cy + hy)));
      chosen = medianPixel(pixels, width, x0, x1, y0, y1, px, py);
    }
    const r = pixels[chosen] as number;
    const g = pixels[chosen + 1] as number;
    const b = pixels[chosen + 2] as number;
    // The black level is compared before the brightness is applied.
    colors[key.id] =
      Math.max(r, g, b) <= level ? [0, 0, 0] : [Math.round(r * factor), Math.round(g * factor), Math.round(b * factor)];
  }
  return colors;
}
