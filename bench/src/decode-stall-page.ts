// In the page: pictures that take seconds to decode, decoded the way the program decodes them,
// while a probe measures the longest stretch the page's thread was kept from running a task.
import { decodeImage } from "../../ui/player/decode";
import { encodeGif } from "../../ui/player/decode/testing/gifFixtures";
import { frameBomb } from "../../ui/player/decode/testing/pictureHeaders";

interface StallGif {
  readonly width: number;
  readonly height: number;
  readonly frames: number;
}

const GIFS: Readonly<Record<string, StallGif>> = {
  "600 x 900x300": { width: 900, height: 300, frames: 600 },
  "10 x 4000x4000": { width: 4000, height: 4000, frames: 10 },
};

const PALETTE = Array.from({ length: 64 }, (_, i) => ((i * 4) << 16) | ((255 - i * 4) << 8) | ((i * 37) & 0xff));

/**
 * One frame of diagonal bands with a sprinkle of dither (so that the LZW data is neither trivially
 * short nor, at about 1 byte for 6 pixels, over the 40 MiB file limit),
 * encoded once and repeated: every frame costs its decoder the same as a frame of its own.
 */
function makeGif({ width, height, frames }: StallGif): Uint8Array {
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
  const head = 13 + PALETTE.length * 3;
  const block = one.subarray(head, one.length - 1); // the frame's control extension and image, without the trailer
  const out = new Uint8Array(head + block.length * frames + 1);
  out.set(one.subarray(0, head));
  for (let f = 0; f < frames; f += 1) out.set(block, head + f * block.length);
  out[out.length - 1] = 0x3b;
  return out;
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
  prepare() {
    const out: Record<string, number> = {};
    for (const [name, gif] of Object.entries(GIFS)) files.set(name, new File([makeGif(gif) as Uint8Array<ArrayBuffer>], `${name}.gif`));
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
