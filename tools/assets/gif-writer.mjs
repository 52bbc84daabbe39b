// Encodes indexed frames as a looping GIF89a through gifenc. Besides whole frames it can write the
// smaller forms that real GIFs use (sub-rectangles, transparent pixels, disposal 2 and 3), chosen per
// picture, so the player's compositor meets them in our own library.
import gifenc from "gifenc";

const { GIFEncoder } = gifenc;

export const STRATEGIES = {
  // Every frame whole and opaque; nothing is disposed.
  full: "full",
  // Each frame covers only the rectangle that changed since the one before; unchanged pixels in it are
  // transparent and the frame is left in place (disposal 1).
  delta: "delta",
  // Each frame covers the rectangle of its non-black pixels, black being transparent, and is cleared to
  // the background after it is shown (disposal 2): for pictures on a black ground.
  clear: "clear",
  // The first frame is the backdrop; each later frame covers the rectangle where it differs from the
  // backdrop and is undone after it is shown (disposal 3).
  restore: "restore",
};

const DISPOSE_NONE = 1;
const DISPOSE_BACKGROUND = 2;
const DISPOSE_PREVIOUS = 3;

// Smallest rectangle holding every pixel for which differs(i) holds, or null.
function changedRect(width, height, differs) {
  let left = width;
  let top = height;
  let right = -1;
  let bottom = -1;
  for (let y = 0; y < height; y++) {
    const row = y * width;
    for (let x = 0; x < width; x++) {
      if (differs(row + x)) {
        if (x < left) left = x;
        if (x > right) right = x;
        if (y < top) top = y;
        bottom = y;
      }
    }
  }
  return right < 0 ? null : { x: left, y: top, w: right - left + 1, h: bottom - top + 1 };
}

// The pixels of rect from frame, with transparentIndex where keep(i) is false.
function cut(frame, width, rect, keep, transparentIndex) {
  const out = new Uint8Array(rect.w * rect.h);
  for (let y = 0; y < rect.h; y++) {
    for (let x = 0; x < rect.w; x++) {
      const i = (rect.y + y) * width + rect.x + x;
      out[y * rect.w + x] = keep(i) ? frame[i] : transparentIndex;
    }
  }
  return out;
}

/**
 * frames: Uint8Array index buffers of width x height; palette: at most 255 [r, g, b] colours;
 * delays: ms per frame (multiples of 10). Returns the GIF's bytes.
 */
export function encodeGif({ width, height, frames, palette, delays, strategy = "full" }) {
  if (!STRATEGIES[strategy]) throw new Error(`unknown strategy ${strategy}`);
  if (palette.length > 255) throw new Error("at most 255 colours");
  const transparentIndex = palette.length;
  const fullPalette = strategy === "full" ? palette : [...palette, [0, 0, 0]];
  const black = palette.findIndex(([r, g, b]) => r === 0 && g === 0 && b === 0);
  if (strategy === "clear" && black < 0) throw new Error("a cleared picture needs black in its palette");

  const gif = GIFEncoder();
  frames.forEach((frame, n) => {
    const prev = frames[n - 1];
    let rect = { x: 0, y: 0, w: width, h: height };
    let index = frame;
    let dispose = DISPOSE_NONE;
    let transparent = false;
    if (strategy === "clear") {
      dispose = DISPOSE_BACKGROUND;
      transparent = true;
      const opaque = (i) => frame[i] !== black;
      // The first frame sets the picture's size, so it always covers the whole picture.
      if (n > 0) rect = changedRect(width, height, opaque) ?? { x: 0, y: 0, w: 1, h: 1 };
      index = cut(frame, width, rect, opaque, transparentIndex);
    } else if (n > 0 && (strategy === "delta" || strategy === "restore")) {
      const base = strategy === "delta" ? prev : frames[0];
      const differs = (i) => frame[i] !== base[i];
      transparent = true;
      rect = changedRect(width, height, differs) ?? { x: 0, y: 0, w: 1, h: 1 };
      index = cut(frame, width, rect, differs, transparentIndex);
      dispose = strategy === "delta" ? DISPOSE_NONE : DISPOSE_PREVIOUS;
    }
    const start = gif.bytesView().length;
    gif.writeFrame(index, rect.w, rect.h, {
      palette: n === 0 ? fullPalette : null,
      delay: delays[n],
      repeat: 0,
      transparent,
      transparentIndex,
      dispose,
    });
    if (rect.x !== 0 || rect.y !== 0) placeImage(gif.bytesView(), start, rect);
  });
  gif.finish();
  return gif.bytes();
}

// gifenc places every image at (0, 0); a sub-rectangle frame gets its position written into its image
// descriptor, which follows the 8-byte graphic control extension that writeFrame starts with.
function placeImage(bytes, frameStart, rect) {
  const descriptor = frameStart + 8;
  if (bytes[frameStart] !== 0x21 || bytes[frameStart + 1] !== 0xf9 || bytes[descriptor] !== 0x2c) {
    throw new Error("unexpected frame layout from the encoder");
  }
  bytes[descriptor + 1] = rect.x & 0xff;
  bytes[descriptor + 2] = rect.x >> 8;
  bytes[descriptor + 3] = rect.y & 0xff;
  bytes[descriptor + 4] = rect.y >> 8;
}
