// In the page: the same GIFs decoded through our path (omggif and our own compositing, what
// WebKitGTK runs) and through Chromium's ImageDecoder, each the whole of decodeImage.
import { createBrowserPlatform, decodeImage, type DecodePlatform } from "../../ui/player/decode";
import { encodeGif } from "../../ui/player/decode/testing/gifFixtures";

interface BenchGif {
  readonly width: number;
  readonly height: number;
  readonly frames: number;
  /** Each frame after the first redraws only a band, over a transparent index, as GIF makers do. */
  readonly partial: boolean;
}

export const GIFS: Readonly<Record<string, BenchGif>> = {
  small: { width: 64, height: 64, frames: 24, partial: false },
  large: { width: 1024, height: 768, frames: 8, partial: false },
  "many-frame": { width: 160, height: 120, frames: 600, partial: true },
};

// 64 colours: a ramp through the hues.
const PALETTE = Array.from({ length: 64 }, (_, i) => {
  const r = Math.round(127.5 + 127.5 * Math.sin(i / 10));
  const g = Math.round(127.5 + 127.5 * Math.sin(i / 10 + 2));
  const b = Math.round(127.5 + 127.5 * Math.sin(i / 10 + 4));
  return (r << 16) | (g << 8) | b;
});

/** Moving diagonal bands with a little dither, so that the LZW data is not trivially short. */
function makeGif({ width, height, frames, partial }: BenchGif): Uint8Array {
  let seed = 12345;
  const noise = () => {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    return (seed >> 16) & 3;
  };
  return encodeGif({
    width,
    height,
    palette: PALETTE,
    frames: Array.from({ length: frames }, (_, f) => {
      const band = partial && f > 0;
      const top = band ? (f * 7) % Math.max(1, height - height / 4) : 0;
      const h = band ? Math.floor(height / 4) : height;
      const pixels = new Array<number>(width * h);
      for (let y = 0; y < h; y += 1) {
        for (let x = 0; x < width; x += 1) {
          const v = (((x + y + top + f * 3) >> 2) + noise()) % 64;
          pixels[y * width + x] = band && v % 8 === 0 ? 0 : v;
        }
      }
      return { top, width, height: h, pixels, delay: 4, disposal: 1, ...(band ? { transparent: 0 } : {}) };
    }),
  });
}

const bytes = new Map<string, Uint8Array>();
const platforms: Record<"ours" | "engine", DecodePlatform> = {
  ours: createBrowserPlatform({ withoutEngineDecoder: true }),
  engine: createBrowserPlatform({ engineGifDecoder: true }),
};

async function decodeOnce(name: string, path: "ours" | "engine"): Promise<number> {
  const data = bytes.get(name)!;
  const file = new File([data as Uint8Array<ArrayBuffer>], `${name}.gif`);
  const start = performance.now();
  const animation = await decodeImage(file, new AbortController().signal, () => {}, platforms[path]);
  const elapsed = performance.now() - start;
  if (animation.frames.length !== GIFS[name]!.frames) throw new Error(`${name}: ${animation.frames.length} frames`);
  for (const frame of animation.frames) frame.bitmap.close();
  return elapsed;
}

const gifBench = {
  hasImageDecoder: () => typeof ImageDecoder === "function",
  prepare() {
    const out: Record<string, { bytes: number; width: number; height: number; frames: number }> = {};
    for (const [name, gif] of Object.entries(GIFS)) {
      const data = makeGif(gif);
      bytes.set(name, data);
      out[name] = { bytes: data.length, width: gif.width, height: gif.height, frames: gif.frames };
    }
    return out;
  },
  /** ms per decode of `name` on each path, `rounds` times, the paths alternating. */
  async run(name: string, rounds: number) {
    const times = { ours: [] as number[], engine: [] as number[] };
    await decodeOnce(name, "ours"); // warm-up of both paths
    await decodeOnce(name, "engine");
    for (let round = 0; round < rounds; round += 1) {
      const order: ("ours" | "engine")[] = round % 2 ? ["engine", "ours"] : ["ours", "engine"];
      for (const path of order) times[path].push(await decodeOnce(name, path));
    }
    return times;
  },
};

declare global {
  // eslint-disable-next-line no-var
  var gifBench: typeof gifBench;
}
globalThis.gifBench = gifBench;
