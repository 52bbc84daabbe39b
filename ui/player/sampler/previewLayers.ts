// What the preview paints the same way every time for one keyboard at one canvas size: the key
// cells' outlines, and each key's label in both of its colours. They are drawn once into canvases
// of their own and copied into the picture on every paint, which is far cheaper than laying out
// and drawing some seventy labels and outlines 20 times a second.
import type { KeyboardKey, KeyboardModel } from "../../keyboards/models";

export const BACKGROUND = "#111113";
export const CELL_INSET = 2;
export const CELL_RADIUS = 5;
export const KEY_OUTLINE = "#52525b";
export const DARK_LABEL = "#111111";
export const LIGHT_LABEL = "#ffffff";
export const LABEL_FONT = "16px sans-serif";
// The label's baseline below the top of the key's row.
export const LABEL_BASELINE = 20;

// The key cell's rounded outline, added to the context's current path.
export function cellPath(ctx: CanvasRenderingContext2D, key: KeyboardKey, unit: number): void {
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

// Where a key's label lies in the picture (whole pixels, enclosing every drawn pixel), and where
// its copy lies in the label sheet: the dark label in the sheet's first row, the light one in
// its second row, at the same place in the row.
interface LabelBox {
  x: number;
  y: number;
  width: number;
  height: number;
  sheetX: number;
}

export interface PreviewLayers {
  readonly width: number;
  readonly height: number;
  // Every cell's outline, on a transparent canvas of the picture's size.
  readonly outlines: CanvasImageSource;
  // The background around the cells, the cells themselves left clear: laid over the picture in
  // the image view, a plain copy in place of clipping the picture to some seventy cells.
  readonly gaps: CanvasImageSource;
  // The labels, one box per key in the model's order.
  readonly labels: CanvasImageSource;
  readonly labelBoxes: readonly LabelBox[];
  readonly rowHeight: number;
}

type CanvasMaker = (width: number, height: number) => { canvas: CanvasImageSource; context: CanvasRenderingContext2D } | null;

// Room around a label's measured box for antialiasing.
const MARGIN = 2;

function buildLayers(model: KeyboardModel, width: number, height: number, make: CanvasMaker): PreviewLayers | null {
  const unit = width / model.columns;
  const outlines = make(width, height);
  if (!outlines) return null;
  const { context: outline } = outlines;
  outline.lineWidth = 1;
  outline.strokeStyle = KEY_OUTLINE;
  // Cells never touch, so one stroke of all outlines equals one stroke per cell.
  outline.beginPath();
  for (const key of model.keys) cellPath(outline, key, unit);
  outline.stroke();

  // Measured on the outline canvas, in the font the labels are drawn in.
  outline.font = LABEL_FONT;
  outline.textAlign = "center";
  let sheetWidth = 0;
  let rowHeight = 0;
  const placed = model.keys.map((key) => {
    const centreX = (key.x + key.width / 2) * unit;
    const baseline = key.y * unit + LABEL_BASELINE;
    const metrics = outline.measureText(key.label);
    const left = Math.floor(centreX - metrics.actualBoundingBoxLeft) - MARGIN;
    const right = Math.ceil(centreX + metrics.actualBoundingBoxRight) + MARGIN;
    const top = Math.floor(baseline - metrics.actualBoundingBoxAscent) - MARGIN;
    const bottom = Math.ceil(baseline + metrics.actualBoundingBoxDescent) + MARGIN;
    const box = { x: left, y: top, width: Math.max(1, right - left), height: Math.max(1, bottom - top), sheetX: sheetWidth };
    sheetWidth += box.width;
    rowHeight = Math.max(rowHeight, box.height);
    return { key, centreX, baseline, box };
  });
  const sheet = make(Math.max(1, sheetWidth), Math.max(1, 2 * rowHeight));
  if (!sheet) return null;
  const { context: labels } = sheet;
  labels.font = LABEL_FONT;
  labels.textAlign = "center";
  // Each label is drawn at the same fraction of a pixel as in the picture, moved by whole pixels
  // only, so that its copy matches a label drawn in place.
  for (const [row, colour] of [DARK_LABEL, LIGHT_LABEL].entries()) {
    labels.fillStyle = colour;
    for (const { key, centreX, baseline, box } of placed) {
      labels.fillText(key.label, centreX - box.x + box.sheetX, baseline - box.y + row * rowHeight);
    }
  }
  const gapsCanvas = make(width, height);
  if (!gapsCanvas) return null;
  const { context: gaps } = gapsCanvas;
  gaps.fillStyle = BACKGROUND;
  gaps.fillRect(0, 0, width, height);
  gaps.globalCompositeOperation = "destination-out";
  gaps.beginPath();
  for (const key of model.keys) cellPath(gaps, key, unit);
  gaps.fill();
  return {
    width,
    height,
    outlines: outlines.canvas,
    gaps: gapsCanvas.canvas,
    labels: sheet.canvas,
    labelBoxes: placed.map((entry) => entry.box),
    rowHeight,
  };
}

const built = new WeakMap<KeyboardModel, PreviewLayers | null>();

// The layers of the model at the canvas's size, drawn on first use; null where the page cannot
// make a canvas of its own (the picture is then drawn in full every time).
export function previewLayers(ctx: CanvasRenderingContext2D, model: KeyboardModel): PreviewLayers | null {
  const { width, height } = ctx.canvas;
  const known = built.get(model);
  if (known !== undefined && (known === null || (known.width === width && known.height === height))) return known;
  const owner = (ctx.canvas as Partial<HTMLCanvasElement>).ownerDocument;
  const make: CanvasMaker = (w, h) => {
    const canvas = owner?.createElement("canvas");
    if (!canvas) return null;
    canvas.width = w;
    canvas.height = h;
    const context = canvas.getContext("2d");
    return context ? { canvas, context } : null;
  };
  const layers = width > 0 && height > 0 && owner ? buildLayers(model, width, height, make) : null;
  // A canvas without a document may be a test's stand-in: asked again next time.
  if (owner) built.set(model, layers);
  return layers;
}

// Copies the key's label, in the colour given by its row (0 dark, 1 light), into the picture.
export function copyLabel(ctx: CanvasRenderingContext2D, layers: PreviewLayers, index: number, row: 0 | 1): void {
  const box = layers.labelBoxes[index];
  if (!box) return;
  ctx.drawImage(layers.labels, box.sheetX, row * layers.rowHeight, box.width, box.height, box.x, box.y, box.width, box.height);
}
