// The on-screen picture of the keyboard: key cells in their colours, or the picture itself seen
// through the key cells with a sampling dot on each key. The outlines and labels come from layers
// drawn once per keyboard and canvas size, where the page can make them.
import { WIN60_MODEL } from "../../keyboards/models";
import type { KeyColors, KeyboardModel } from "../../keyboards/models";
import { BACKGROUND, cellPath, copyLabel, DARK_LABEL, KEY_OUTLINE, LABEL_BASELINE, LABEL_FONT, LIGHT_LABEL, previewLayers } from "./previewLayers";

const KEY_OFF = "#242427";
const DOT_OUTLINE = "#a1a1aa";
const DOT_RADIUS = 2;
const BLACK = [0, 0, 0] as const;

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
  ctx.font = LABEL_FONT;
  ctx.textAlign = "center";
  const layers = previewLayers(ctx, model);
  if (showImage) {
    ctx.save();
    // The picture is seen only through the cells: clipped to them where there are no layers,
    // else covered around them by the gaps layer, which costs the engine far less per paint.
    if (!layers) {
      ctx.beginPath();
      for (const key of model.keys) cellPath(ctx, key, unit);
      ctx.clip();
    }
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
    if (layers) ctx.drawImage(layers.gaps, 0, 0);
  }
  ctx.lineWidth = 1;
  for (const [index, key] of model.keys.entries()) {
    const [r, g, b] = Object.hasOwn(colors, key.id) ? (colors[key.id] ?? BLACK) : BLACK;
    const css = `rgb(${r},${g},${b})`;
    const dark = 0.2126 * r + 0.7152 * g + 0.0722 * b > 125;
    const centreX = (key.x + key.width / 2) * unit;
    if (!showImage || !layers) {
      ctx.beginPath();
      cellPath(ctx, key, unit);
    }
    if (!showImage) {
      ctx.fillStyle = r > 0 || g > 0 || b > 0 ? css : KEY_OFF;
      ctx.fill();
    }
    if (layers) {
      copyLabel(ctx, layers, index, dark ? 0 : 1);
    } else {
      ctx.strokeStyle = KEY_OUTLINE;
      ctx.stroke();
      ctx.fillStyle = dark ? DARK_LABEL : LIGHT_LABEL;
      ctx.fillText(key.label, centreX, key.y * unit + LABEL_BASELINE);
    }
    if (showImage) {
      ctx.beginPath();
      ctx.arc(centreX, (key.y + 0.5) * unit, DOT_RADIUS, 0, 2 * Math.PI);
      ctx.fillStyle = css;
      ctx.fill();
      ctx.strokeStyle = DOT_OUTLINE;
      ctx.stroke();
    }
  }
  // Cells, labels and dots never overlap another key's outline, so the outlines may come last.
  if (layers) ctx.drawImage(layers.outlines, 0, 0);
}
