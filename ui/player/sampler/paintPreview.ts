// The on-screen picture of the keyboard: key cells in their colours, or the picture itself seen
// through the key cells with a sampling dot on each key.
import { WIN60_MODEL } from "../../keyboards/models";
import type { KeyColors, KeyboardKey, KeyboardModel } from "../../keyboards/models";

const BACKGROUND = "#111113";
const KEY_OFF = "#242427";
const KEY_OUTLINE = "#52525b";
const DOT_OUTLINE = "#a1a1aa";
const DARK_LABEL = "#111111";
const LIGHT_LABEL = "#ffffff";
const CELL_INSET = 2;
const CELL_RADIUS = 5;
const DOT_RADIUS = 2;
const BLACK = [0, 0, 0] as const;

function cellPath(ctx: CanvasRenderingContext2D, key: KeyboardKey, unit: number): void {
  const x = key.x * unit + CELL_INSET;
  const y = key.y * unit + CELL_INSET;
  const w = key.width * unit - 2 * CELL_INSET;
  const h = unit - 2 * CELL_INSET;
  const r = Math.max(0, Math.min(CELL_RADIUS, w / 2, h / 2));
  ctx.moveTo(x + r, y);
  ctx.arcTo(x + w, y, x + w, y + h, r);
  ctx.arcTo(x + w, y + h, x, y + h, r);
  ctx.arcTo(x, y + h, x, y, r);
  ctx.arcTo(x, y, x + w, y, r);
  ctx.closePath();
}

export function paintPreview(
  ctx: CanvasRenderingContext2D,
  image: CanvasImageSource,
  colors: KeyColors,
  showImage: boolean,
  brightness = 1,
  model: KeyboardModel = WIN60_MODEL,
): void {
  const { width, height } = ctx.canvas;
  const unit = width / model.columns;
  ctx.fillStyle = BACKGROUND;
  ctx.fillRect(0, 0, width, height);
  ctx.font = "16px sans-serif";
  ctx.textAlign = "center";
  if (showImage) {
    ctx.save();
    ctx.beginPath();
    for (const key of model.keys) cellPath(ctx, key, unit);
    ctx.clip();
    ctx.drawImage(image, 0, 0, width, height);
    // brightness(b) on an opaque picture, without a canvas filter (which the program's engine
    // ignores): black laid over it at 1 - b leaves each channel times b.
    const factor = brightness >= 0 ? Math.min(1, brightness) : 0;
    if (factor !== 1) {
      ctx.globalAlpha = 1 - factor;
      ctx.fillStyle = "#000000";
      ctx.fillRect(0, 0, width, height);
    }
    ctx.restore();
  }
  ctx.lineWidth = 1;
  for (const key of model.keys) {
    const [r, g, b] = Object.hasOwn(colors, key.id) ? (colors[key.id] ?? BLACK) : BLACK;
    const css = `rgb(${r},${g},${b})`;
    ctx.beginPath();
    cellPath(ctx, key, unit);
    if (!showImage) {
      ctx.fillStyle = r > 0 || g > 0 || b > 0 ? css : KEY_OFF;
      ctx.fill();
    }
    ctx.strokeStyle = KEY_OUTLINE;
    ctx.stroke();
    const centreX = (key.x + key.width / 2) * unit;
    ctx.fillStyle = 0.2126 * r + 0.7152 * g + 0.0722 * b > 125 ? DARK_LABEL : LIGHT_LABEL;
    ctx.fillText(key.label, centreX, key.y * unit + 20);
    if (showImage) {
      ctx.beginPath();
      ctx.arc(centreX, (key.y + 0.5) * unit, DOT_RADIUS, 0, 2 * Math.PI);
      ctx.fillStyle = css;
      ctx.fill();
      ctx.strokeStyle = DOT_OUTLINE;
      ctx.stroke();
    }
  }
}
