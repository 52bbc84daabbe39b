// In the page: pictures that take seconds to decode, decoded the way the program decodes them,
// while a probe measures the longest stretch the page's thread was kept from running a task.
import { MAX_DECODE_PIXELS, MAX_FILE_BYTES, decodeImage } from "../../ui/player/decode";
import { encodeGif } from "../../ui/player/decode/testing/gifFixtures";
import { frameBomb } from "../../ui/player/decode/testing/pictureHeaders";

interface StallGif {
  readonly width: number;
  readonly height: number;
  readonly frames: number;
  /**
   * "dense": every frame the same costly picture. "heaviest": as many costly frames as the file
   * limit allows, then frames that cost their decoder only their area (a few bytes each).
   */
  readonly kind: "dense" | "heaviest";
}

/** The bound's own worst case: the largest frames, as many as the bound admits. */
const HEAVIEST_FRAMES = Math.min(1_500, Math.floor(MAX_DECODE_PIXELS / (4000 * 4000)));

const GIFS: Readonly<Record<string, StallGif>> = {
  "600 x 900x300": { width: 900, height: 300, frames: 600, kind: "dense" },
  "10 x 4000x4000": { width: 4000, height: 4000, frames: 10, kind: "dense" },
  // The catalogue's size at the most frames a GIF may have.
  "1500 x 900x341": { width: 900, height: 341, frames: 1_500, kind: "heaviest" },
  [`${HEAVIEST_FRAMES} x 4000x4000`]: { width: 4000, height: 4000, frames: HEAVIEST_FRAMES, kind: "heaviest" },
};

/** The row whose decoding time is held to the bound's promise. */
const HEAVIEST_ROW = `${HEAVIEST_FRAMES} x 4000x4000`;

const PALETTE = Array.from({ length: 64 }, (_, i) => ((i * 4) << 16) | ((255 - i * 4) << 8) | ((i * 37) & 0xff));
const PALETTE_END = 13 + PALETTE.length * 3;

/**
 * One frame of diagonal bands with a sprinkle of dither (so that the LZW data is neither trivially
 * short nor, at about 1 byte for 6 pixels, over the 40 MiB file limit), encoded once: the GIF's
 * head (screen and palette) and the frame's block (control extension and image).
 */
function denseFrame(width: number, height: number): { head: Uint8Array; block: Uint8Array } {
  let seed = 12345;
  const pixels = new Uint8Array(width * height);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      pixels[y * width + x] = (((x + y) >> 3) + ((seed >> 16) % 24 === 0 ? 1 : 0)) % 64;
    }
  }
  const one = encodeGif({
    width,
    height,
    palette: PALETTE,
    frames: [{ width, height, pixels: pixels as unknown as number[], delay: 4, disposal: 1 }],
  });
  return { head: one.subarray(0, PALETTE_END), block: one.subarray(PALETTE_END, one.length - 1) };
}

/** A whole-screen frame of "clear, 1 pixel, end": 23 bytes that cost the decoder its whole area. */
function cheapFrame(width: number, height: number): Uint8Array {
  const bomb = frameBomb(1, width, height);
  return bomb.subarray(bomb.length - 24, bomb.length - 1);
}

/** Every frame dense; or, for the heaviest kind, dense frames while the file stays within its limit, cheap ones after. */
function makeGif({ width, height, frames, kind }: StallGif): Uint8Array {
  const { head, block } = denseFrame(width, height);
  const cheap = cheapFrame(width, height);
  let dense = frames;
  if (kind === "heaviest") {
    const room = MAX_FILE_BYTES - head.length - 1 - frames * cheap.length;
    dense = Math.max(0, Math.min(frames, Math.floor(room / (block.length - cheap.length))));
  }
  const out = new Uint8Array(head.length + dense * block.length + (frames - dense) * cheap.length + 1);
  out.set(head);
  let at = head.length;
  for (let f = 0; f < frames; f += 1) {
    const frame = f < dense ? block : cheap;
    out.set(frame, at);
    at += frame.length;
  }
  out[at] = 0x3b;
  return out;
}

/** Base64 of bytes, for handing a GIF to the library bench through the driver. */
function base64(bytes: Uint8Array): string {
  let text = "";
  for (let at = 0; at < bytes.length; at += 0x8000) text += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  return btoa(text);
}

/**
 * The personal library's GIFs, both 4000 x 4000: one dense frame, and three cheap frames whose
 * background (palette entry 0) is a colour, so that a drawn thumbnail shows.
 */
function libraryGifs(): { dense: string; plain: string } {
  const dense = makeGif({ width: 4000, height: 4000, frames: 1, kind: "dense" });
  const plain = frameBomb(3, 4000, 4000);
  plain.set([0x20, 0x80, 0xc0], 13);
  return { dense: base64(dense), plain: base64(plain) };
}

const files = new Map<string, File>();

/** Longest gap between two runs of a task that reschedules itself at once, while `work` runs. */
async function longestStall<T>(
  work: () => Promise<T>,
  mark: () => string = () => "",
): Promise<{ result: T | string; stallMs: number; ms: number; stalls: string[] }> {
  let last = performance.now();
  let longest = 0;
  const stalls: string[] = [];
  const begun = last;
  let running = true;
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    if (now - last > 50) stalls.push(`${(now - last).toFixed(0)} ms ending at ${(now - begun).toFixed(0)} ms ${mark()}`);
    last = now;
    if (running) channel.port2.postMessage(null);
  };
  channel.port2.postMessage(null);
  const start = performance.now();
  let result: T | string;
  try {
    result = await work();
  } catch (error) {
    result = error instanceof Error ? error.message : String(error);
  }
  const ms = performance.now() - start;
  running = false;
  // The gap that ends when the work does counts too.
  longest = Math.max(longest, performance.now() - last);
  channel.port1.close();
  return { result, stallMs: longest, ms, stalls };
}

const stallBench = {
  heaviest: HEAVIEST_ROW,
  libraryGifs,
  prepare() {
    const out: Record<string, number> = {};
    for (const [name, gif] of Object.entries(GIFS)) {
      files.set(name, new File([makeGif(gif) as Uint8Array<ArrayBuffer>], `${name}.gif`));
    }
    files.set("frame bomb", new File([frameBomb() as Uint8Array<ArrayBuffer>], "bomb.gif"));
    for (const [name, file] of files) out[name] = file.size;
    return out;
  },
  /** The probe alone, for the page's own baseline. */
  idle: () => longestStall(() => new Promise((resolve) => setTimeout(resolve, 5000))),
  async run(name: string) {
    const progress: number[] = [];
    const measured = await longestStall(async () => {
      const animation = await decodeImage(files.get(name)!, new AbortController().signal, (p) => progress.push(p));
      const frames = animation.frames.length;
      for (const frame of animation.frames) frame.bitmap.close();
      return `${frames} frames`;
    }, () => `(at ${progress.at(-1) ?? 0}%)`);
    return { ...measured, progressReports: progress.length };
  },
};

declare global {
  // eslint-disable-next-line no-var
  var stallBench: typeof stallBench;
}
globalThis.stallBench = stallBench;
