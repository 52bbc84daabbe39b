// Lays one animation frame over the sampling canvas as its placement says.
import type { Placement } from "../placement";
import { adjustColors } from "./colorAdjust";
import { fitRect } from "./fitRect";

// What drawing needs of a decoded frame.
export interface DrawableFrame {
  readonly bitmap: CanvasImageSource & { readonly width: number; readonly height: number };
}

// [left, top, right, bottom] as fractions of the frame bitmap.
export type TrimBounds = readonly [left: number, top: number, right: number, bottom: number];

const clamp01 = (value: number) => (value >= 0 ? (value <= 1 ? value : 1) : 0);

// Fills the whole canvas with black and draws the frame (its trimmed part when `trim` is set)
// fitted, zoomed, moved, and mirrored or flipped about the picture's own centre. Brightness and
// saturation are applied to the pixels afterwards in code.
export function drawFrame(
  ctx: CanvasRenderingContext2D,
  frame: DrawableFrame,
  placement: Placement,
  brightness: number,
  bounds: TrimBounds,
): void {
  const { width, height } = ctx.canvas;
  const bitmap = frame.bitmap;
  ctx.save();
  try {
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.filter = "none";
    ctx.globalAlpha = 1;
    ctx.globalCompositeOperation = "source-over";
    ctx.fillStyle = "#000000";
    ctx.fillRect(0, 0, width, height);
    const [left, top, right, bottom] = bounds;
    const source = placement.trim
      ? { x: left * bitmap.width, y: top * bitmap.height, w: (right - left) * bitmap.width, h: (bottom - top) * bitmap.height }
      : { x: 0, y: 0, w: bitmap.width, h: bitmap.height };
    // An empty source (a trim rectangle with nothing in it) draws nothing rather than infinities.
    if (!(source.w > 0 && source.h > 0)) return;
    const dest = fitRect(source.w, source.h, placement, width, height);
    ctx.translate(dest.x + dest.width / 2, dest.y + dest.height / 2);
    ctx.scale(placement.mirror ? -1 : 1, placement.flipY ? -1 : 1);
    ctx.imageSmoothingEnabled = true;
    ctx.drawImage(bitmap, source.x, source.y, source.w, source.h, -dest.width / 2, -dest.height / 2, dest.width, dest.height);
  } finally {
    ctx.restore();
  }
  const factor = clamp01(brightness);
  const saturation = placement.saturation / 100;
  if ((factor === 1 && saturation === 1) || width === 0 || height === 0) return;
  const image = ctx.getImageData(0, 0, width, height);
  adjustColors(image.data, factor, saturation);
  ctx.putImageData(image, 0, 0);
}
