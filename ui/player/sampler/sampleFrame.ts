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
  // A canvas without pixels cannot be read (the engine throws its own error): it gets the
  // sampler's own refusal instead.
  const pixels = width > 0 && height > 0 ? ctx.getImageData(0, 0, width, height).data : new Uint8ClampedArray(0);
  const colors = sampleKeyColors(pixels, width, height, options, model);
  return { colors, rgb: buildLedFrame(colors, mapping, model) };
}
