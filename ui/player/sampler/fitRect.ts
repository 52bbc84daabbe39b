import type { Placement } from "../placement";

export interface Rect {
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
}

export const SAMPLING_CANVAS_WIDTH = 600;

// Where a source of sw x sh pixels lands on a W x H canvas: fitted, zoomed about the canvas
// centre, then moved by the placement's offsets (x = 100 is one whole canvas width).
export function fitRect(
  sw: number,
  sh: number,
  placement: Pick<Placement, "fit" | "zoom" | "x" | "y">,
  canvasWidth = SAMPLING_CANVAS_WIDTH,
  canvasHeight = 200,
): Rect {
  const zoom = placement.zoom / 100;
  let width: number;
  let height: number;
  if (placement.fit === "stretch") {
    width = canvasWidth * zoom;
    height = canvasHeight * zoom;
  } else {
    const scaleX = canvasWidth / sw;
    const scaleY = canvasHeight / sh;
    const scale = placement.fit === "cover" ? Math.max(scaleX, scaleY) : Math.min(scaleX, scaleY);
    width = sw * scale * zoom;
    height = sh * scale * zoom;
  }
  return {
    x: (canvasWidth - width) / 2 + (placement.x / 100) * canvasWidth,
    y: (canvasHeight - height) / 2 + (placement.y / 100) * canvasHeight,
    width,
    height,
  };
}
