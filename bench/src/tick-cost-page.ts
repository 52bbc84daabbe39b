// The sampling work of one player tick, timed in the page: draw the due frame of a 640 x 320
// picture into the model's sampling canvas, read it, pick the key colours and build the LED frame.
import { keyboardModels } from "../../ui/keyboards/models";
import type { KeyboardModel } from "../../ui/keyboards/models";
import { DEFAULT_PLACEMENT } from "../../ui/player/placement";
import type { Placement } from "../../ui/player/placement";
import { buildLedFrame } from "../../ui/keyboards/ledFrames";
import { drawFrame, sampleFrame, sampleKeyColors } from "../../ui/player/sampler";

const PICTURE_WIDTH = 640;
const PICTURE_HEIGHT = 320;
const FRAMES = 8;

async function pictureFrames(): Promise<ImageBitmap[]> {
  const canvas = document.createElement("canvas");
  canvas.width = PICTURE_WIDTH;
  canvas.height = PICTURE_HEIGHT;
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  if (!ctx) throw new Error("no 2D canvas");
  const frames: ImageBitmap[] = [];
  for (let f = 0; f < FRAMES; f++) {
    const image = ctx.createImageData(PICTURE_WIDTH, PICTURE_HEIGHT);
    for (let y = 0; y < PICTURE_HEIGHT; y++) {
      for (let x = 0; x < PICTURE_WIDTH; x++) {
        const i = (y * PICTURE_WIDTH + x) * 4;
        image.data[i] = (x + f * 16) & 255;
        image.data[i + 1] = (y * 3 + x * f) & 255;
        image.data[i + 2] = ((x ^ y) + f * 40) & 255;
        image.data[i + 3] = 255;
      }
    }
    ctx.putImageData(image, 0, 0);
    frames.push(await createImageBitmap(canvas));
  }
  return frames;
}

function samplingContext(model: KeyboardModel): CanvasRenderingContext2D {
  const canvas = document.createElement("canvas");
  canvas.width = 600;
  canvas.height = Math.round((600 * model.rows) / model.columns);
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  if (!ctx) throw new Error("no 2D canvas");
  return ctx;
}

// ms per tick of the whole sampling path: draw, read, sample, build.
function tickCost(model: KeyboardModel, frames: readonly ImageBitmap[], placement: Placement, ticks: number): number {
  const ctx = samplingContext(model);
  const options = { mode: placement.sampling, brightness: 0.8, blackLevel: placement.blackLevel };
  let checksum = 0;
  const tick = (n: number) => {
    drawFrame(ctx, { bitmap: frames[n % frames.length] as ImageBitmap }, placement, 1, [0, 0, 1, 1]);
    checksum += sampleFrame(ctx, model.mapping, options, model).rgb[0] as number;
  };
  for (let n = 0; n < 40; n++) tick(n);
  const start = performance.now();
  for (let n = 0; n < ticks; n++) tick(n);
  const elapsed = performance.now() - start;
  if (Number.isNaN(checksum)) throw new Error("unreachable");
  return elapsed / ticks;
}

// ms per tick of our own code alone: sampling and LED frame building over pixels already read.
function computeCost(model: KeyboardModel, frames: readonly ImageBitmap[], ticks: number): number {
  const ctx = samplingContext(model);
  const { width, height } = ctx.canvas;
  const pictures = frames.map((bitmap) => {
    drawFrame(ctx, { bitmap }, DEFAULT_PLACEMENT, 1, [0, 0, 1, 1]);
    return ctx.getImageData(0, 0, width, height).data;
  });
  const options = { mode: "median" as const, brightness: 0.8, blackLevel: 24 };
  let checksum = 0;
  const tick = (n: number) => {
    const colors = sampleKeyColors(pictures[n % pictures.length] as Uint8ClampedArray, width, height, options, model);
    checksum += buildLedFrame(colors, model.mapping, model)[0] as number;
  };
  for (let n = 0; n < 40; n++) tick(n);
  const start = performance.now();
  for (let n = 0; n < ticks; n++) tick(n);
  const elapsed = performance.now() - start;
  if (Number.isNaN(checksum)) throw new Error("unreachable");
  return elapsed / ticks;
}

const models = Object.values(keyboardModels) as KeyboardModel[];
let frames: Promise<ImageBitmap[]> | null = null;

// One model per call, so that no single call runs long.
async function run(index: number, ticks: number) {
  frames ??= pictureFrames();
  const pictures = await frames;
  const model = models[index] as KeyboardModel;
  return {
    model: model.name,
    median: tickCost(model, pictures, DEFAULT_PLACEMENT, ticks),
    compute: computeCost(model, pictures, ticks * 4),
    point: tickCost(model, pictures, { ...DEFAULT_PLACEMENT, sampling: "point" }, ticks),
    saturated: tickCost(model, pictures, { ...DEFAULT_PLACEMENT, saturation: 150 }, ticks),
  };
}

Object.assign(globalThis, { tickCost: { run, modelCount: models.length } });
