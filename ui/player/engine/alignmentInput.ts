// Placement changes from the pointer, the wheel and the keyboard on the preview canvas: pure
// arithmetic on the placement's zoom and offset, in percent.

const ZOOM_MIN = 25;
const ZOOM_MAX = 500;
const OFFSET_LIMIT = 250;
const ZOOM_PER_PIXEL = 0.0015;
const ZOOM_KEY_STEP = 10;

// Engines report wheel movement in pixels, lines or pages (WebKit and Firefox may use lines for
// a notched wheel): everything becomes pixels before the zoom formula, so one notch zooms by
// about the same amount everywhere.
export const WHEEL_LINE_PIXELS = 16;
const DOM_DELTA_LINE = 1;
const DOM_DELTA_PAGE = 2;

export interface Offsets {
  zoom: number;
  x: number;
  y: number;
}

export interface Point {
  x: number;
  y: number;
}

// The canvas's displayed box, as getBoundingClientRect gives it.
export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

const clamp = (min: number, max: number, value: number) => Math.min(max, Math.max(min, value));

export function wheelPixels(deltaY: number, deltaMode: number, pageHeight: number): number {
  if (deltaMode === DOM_DELTA_LINE) return deltaY * WHEEL_LINE_PIXELS;
  if (deltaMode === DOM_DELTA_PAGE) return deltaY * pageHeight;
  return deltaY;
}

// Zooms about the cursor: the image point under it stays in place. Zoom is not rounded.
export function wheelZoom<P extends Offsets>(placement: P, deltaPixels: number, cursor: Point, box: Box): P {
  const zoom = clamp(ZOOM_MIN, ZOOM_MAX, placement.zoom * Math.exp(-deltaPixels * ZOOM_PER_PIXEL));
  const px = (cursor.x - box.left) / box.width;
  const py = (cursor.y - box.top) / box.height;
  const ratio = zoom / placement.zoom;
  const x = clamp(-OFFSET_LIMIT, OFFSET_LIMIT, (px + (0.5 + placement.x / 100 - px) * ratio - 0.5) * 100);
  const y = clamp(-OFFSET_LIMIT, OFFSET_LIMIT, (py + (0.5 + placement.y / 100 - py) * ratio - 0.5) * 100);
  return { ...placement, zoom, x, y };
}

// The placement during a drag: the one at the press, moved by the pointer's travel in percent of
// the displayed box.
export function dragOffset<P extends Offsets>(start: P, press: Point, pointer: Point, box: Box): P {
  return {
    ...start,
    x: clamp(-OFFSET_LIMIT, OFFSET_LIMIT, start.x + ((pointer.x - press.x) / box.width) * 100),
    y: clamp(-OFFSET_LIMIT, OFFSET_LIMIT, start.y + ((pointer.y - press.y) / box.height) * 100),
  };
}

export interface KeyPress {
  key: string;
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
}

// Arrow keys move (10 with Shift, else 2), plus and minus resize by 10. Any other key, or any
// key with Ctrl, Meta or Alt held, gives undefined and is left to the page.
export function keyStep<P extends Offsets>(placement: P, press: KeyPress): P | undefined {
  if (press.ctrlKey || press.metaKey || press.altKey) return undefined;
  const step = press.shiftKey ? 10 : 2;
  switch (press.key) {
    case "ArrowLeft":
      return { ...placement, x: Math.max(-OFFSET_LIMIT, placement.x - step) };
    case "ArrowRight":
      return { ...placement, x: Math.min(OFFSET_LIMIT, placement.x + step) };
    case "ArrowUp":
      return { ...placement, y: Math.max(-OFFSET_LIMIT, placement.y - step) };
    case "ArrowDown":
      return { ...placement, y: Math.min(OFFSET_LIMIT, placement.y + step) };
    case "+":
    case "=":
      return { ...placement, zoom: Math.min(ZOOM_MAX, placement.zoom + ZOOM_KEY_STEP) };
    case "-":
      return { ...placement, zoom: Math.max(ZOOM_MIN, placement.zoom - ZOOM_KEY_STEP) };
    default:
      return undefined;
  }
}
