// Brightness and saturation applied to RGBA pixels in place, with the meaning of the filter
// functions brightness() and saturate(): the engine the program runs in ignores a canvas's
// `filter`, so the effect is computed here in every engine. Both functions are linear without an
// offset, so applying them to pixels already drawn over black equals filtering the source as it is
// drawn; black stays black. Alpha is left as it is.
//
// Quantised as Chromium's canvas filter is: brightness first, each channel rounded down to a
// whole level, then saturation, rounded to the nearest level and clamped.
export function adjustColors(pixels: Uint8ClampedArray, brightness: number, saturation: number): void {
  const levels = new Uint8Array(256);
  // The small addition keeps a product such as 100 x 0.29 = 28.999... on its whole level.
  for (let v = 0; v < 256; v++) levels[v] = Math.floor(v * brightness + 1e-7);
  const s = saturation;
  // The saturate() matrix.
  const rr = 0.213 + 0.787 * s;
  const rg = 0.715 - 0.715 * s;
  const rb = 0.072 - 0.072 * s;
  const gr = 0.213 - 0.213 * s;
  const gg = 0.715 + 0.285 * s;
  const gb = rb;
  const br = gr;
  const bg = rg;
  const bb = 0.072 + 0.928 * s;
  for (let i = 0; i < pixels.length; i += 4) {
    const r = levels[pixels[i] as number] as number;
    const g = levels[pixels[i + 1] as number] as number;
    const b = levels[pixels[i + 2] as number] as number;
    // The clamped array clamps and rounds each channel.
    pixels[i] = rr * r + rg * g + rb * b;
    pixels[i + 1] = gr * r + gg * g + gb * b;
    pixels[i + 2] = br * r + bg * g + bb * b;
  }
}
