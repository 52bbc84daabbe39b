// A decoding platform without an engine: pictures are functions of the pixel position, canvases
// are byte arrays, bitmaps record whether they were closed.
import type { ImageType } from "../sniff";
import type { AnimationSource, DecodePlatform, DecodedPicture, WorkingCanvas } from "../types";

export type Rgb = readonly [number, number, number];
/** The colour at (x, y) of a picture drawn w x h. */
export type Paint = (x: number, y: number, w: number, h: number) => Rgb;

export class FakeBitmap {
  closed = false;
  constructor(
    readonly width: number,
    readonly height: number,
    readonly pixels: Uint8ClampedArray,
  ) {}
  close(): void {
    this.closed = true;
  }
}

class FakeImage {
  constructor(readonly paint: Paint) {}
}

export interface FakeFrame {
  readonly width: number;
  readonly height: number;
  readonly durationUs: number | null;
  readonly paint?: Paint;
}

export interface FakePlatformOptions {
  /** The animated decoder's frames; null: no animated decoder for any type. */
  readonly frames: readonly FakeFrame[] | null;
  /** The still decoder's bitmap size. */
  readonly still?: readonly [number, number];
  /** Runs before frame `index` is handed out (may throw, may abort). */
  readonly beforeFrame?: (index: number) => void;
  readonly beforeStill?: () => void;
}

const BLACK: Paint = () => [0, 0, 0];

export function createFakePlatform(options: FakePlatformOptions) {
  const bitmaps: FakeBitmap[] = [];
  const opened: ImageType[] = [];
  const stills: ImageType[] = [];
  let sourceClosed = 0;
  let picturesOpen = 0;

  function canvas(width: number, height: number): WorkingCanvas {
    const pixels = new Uint8ClampedArray(width * height * 4);
    return {
      width,
      height,
      paint(image) {
        const paint = image instanceof FakeBitmap
          ? (x: number, y: number): Rgb => {
              const at = (y * image.width + x) * 4;
              return [image.pixels[at]!, image.pixels[at + 1]!, image.pixels[at + 2]!];
            }
          : (image as unknown as FakeImage).paint;
        for (let y = 0; y < height; y += 1) {
          for (let x = 0; x < width; x += 1) {
            const [r, g, b] = paint(x, y, width, height);
            const at = (y * width + x) * 4;
            pixels[at] = r;
            pixels[at + 1] = g;
            pixels[at + 2] = b;
            pixels[at + 3] = 255;
          }
        }
      },
      async toBitmap() {
        const bitmap = new FakeBitmap(width, height, pixels.slice());
        bitmaps.push(bitmap);
        return bitmap as unknown as ImageBitmap;
      },
      readPixels: () => pixels.slice(),
    };
  }

  const platform: DecodePlatform = {
    async openAnimation(_bytes, type) {
      opened.push(type);
      const frames = options.frames;
      if (!frames) return null;
      const source: AnimationSource = {
        frameCount: frames.length,
        async decodeFrame(index): Promise<DecodedPicture> {
          options.beforeFrame?.(index);
          const frame = frames[index]!;
          picturesOpen += 1;
          return {
            image: new FakeImage(frame.paint ?? BLACK) as unknown as CanvasImageSource,
            width: frame.width,
            height: frame.height,
            durationUs: frame.durationUs,
            close: () => {
              picturesOpen -= 1;
            },
          };
        },
        close: () => {
          sourceClosed += 1;
        },
      };
      return source;
    },
    async decodeStill(_bytes, type) {
      stills.push(type);
      options.beforeStill?.();
      const [width, height] = options.still ?? [1, 1];
      const bitmap = new FakeBitmap(width, height, new Uint8ClampedArray(0));
      bitmaps.push(bitmap);
      return bitmap as unknown as ImageBitmap;
    },
    createCanvas: canvas,
  };

  return {
    platform,
    bitmaps,
    opened,
    stills,
    get sourceClosed() {
      return sourceClosed;
    },
    get picturesOpen() {
      return picturesOpen;
    },
    canvas,
  };
}

/** A file record over bytes, counting how often its bytes were read. */
export function fileOf(name: string, bytes: Uint8Array, size = bytes.length) {
  const file = {
    name,
    size,
    reads: 0,
    async arrayBuffer(): Promise<ArrayBuffer> {
      file.reads += 1;
      return bytes.slice().buffer;
    },
  };
  return file;
}
