import { buildLedFrame } from "../../keyboards/ledFrames";
import type { KeyColors, KeyboardModel, LedFrame, LedMapping } from "../../keyboards/models";
import { sampleKeyColors } from "./sampleKeyColors";
import type { SamplingOptions } from "./sampleKeyColors";

// The key colours of what the sampling canvas shows, and the LED frame they make through the
// mapping. The canvas is read once, whole.
export function sampleFrame(
  ctx: CanvasRenderingContext2D,
  mapping: LedMapping,
  options: SamplingOptions,
  model: KeyboardModel,
): { colors: KeyColors; rgb: LedFrame } {
  const { width, height } = ctx.canvas;
  const image = ctx.getImageData(0, 0, width, height);
  const colors = sampleKeyColors(image.data, width, height, options, model);
  return { colors, rgb: buildLedFrame(colors, mapping, model) };
}
