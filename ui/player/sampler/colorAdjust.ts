// Brightness and saturation applied to RGBA pixels in place, with the meaning of the filter
// functions brightness() and saturate(): the engine the program runs in ignores a canvas's
// `filter`, so the effect is computed here in every engine. Both functions are linear without an
// offset, so applying them to pixels already drawn over black equals filtering the source as it is
// drawn; black stays black. Alpha is left as it is.
export function adjustColors(pixels: Uint8ClampedArray, brightness: number, saturation: number): void {
  const b = brightness;
  const s = saturation;
  // The saturate() matrix, scaled by the brightness.
  const rr = (0.213 + 0.787 * s) * b;
  const rg = (0.715 - 0.715 * s) * b;
  const rb = (0.072 - 0.072 * s) * b;
  const gr = (0.213 - 0.213 * s) * b;
  const gg = (0.715 + 0.285 * s) * b;
  const gb = rb;
  const br = gr;
  const bg = rg;
  const bb = (0.072 + 0.928 * s) * b;
  for (let i = 0; i < pixels.length; i += 4) {
    const r = pixels[i] as number;
    const g = pixels[i + 1] as number;
    const bl = pixels[i + 2] as number;
    // The clamped array clamps and rounds each channel.
    pixels[i] = rr * r + rg * g + rb * bl;
    pixels[i + 1] = gr * r + gg * g + gb * bl;
    pixels[i + 2] = br * r + bg * g + bb * bl;
  }
}
