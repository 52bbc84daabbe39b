// Browser page for the sampler tests: draws generated fixtures with the sampler's canvas parts and
// reports pixels and key colours, so the test can hold them against the engine's own canvas
// filter and against the other engine.
import { keyboardModels } from "../../ui/keyboards/models";
import type { KeyboardModel } from "../../ui/keyboards/models";
import { DEFAULT_PLACEMENT } from "../../ui/player/placement";
import type { Placement } from "../../ui/player/placement";
import { DEFAULT_SAMPLING, drawFrame, sampleFrame } from "../../ui/player/sampler";
import type { TrimBounds } from "../../ui/player/sampler";

const WHOLE: TrimBounds = [0, 0, 1, 1];

function canvas(width: number, height: number): CanvasRenderingContext2D {
  const element = document.createElement("canvas");
  element.width = width;
  element.height = height;
  const ctx = element.getContext("2d", { willReadFrequently: true });
  if (!ctx) throw new Error("no 2D canvas");
  return ctx;
}

async function bitmapOf(width: number, height: number, colour: (x: number, y: number) => readonly number[]) {
  const ctx = canvas(width, height);
  const image = ctx.createImageData(width, height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) image.data.set([...colour(x, y), 255], (y * width + x) * 4);
  }
  ctx.putImageData(image, 0, 0);
  return createImageBitmap(ctx.canvas);
}

// A sweep of hues, saturations and levels: every pixel a different colour.
const sweep = (x: number, y: number) => [(x * 255) / 95, (y * 255) / 47, ((x + y) * 37) % 256];
// A linear ramp in both directions. The engines smooth a scaled picture with different filters, so a
// sharp edge inside a key's window can send the median to either side of it; on a ramp every
// smoothing filter gives the same values, and only where each key lands decides its colour.
const ramp = (x: number, y: number) => [Math.round((x * 255) / 639), Math.round((y * 255) / 319), 160];

const pixelsOf = (ctx: CanvasRenderingContext2D) => ctx.getImageData(0, 0, ctx.canvas.width, ctx.canvas.height).data;

function base64(bytes: Uint8ClampedArray): string {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

// drawFrame's own steps, with the filter functions done by the engine's canvas filter.
function drawWithFilter(ctx: CanvasRenderingContext2D, bitmap: ImageBitmap, brightness: number, saturation: number) {
  const { width, height } = ctx.canvas;
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.fillStyle = "#000000";
  ctx.fillRect(0, 0, width, height);
  ctx.filter = `brightness(${brightness}) saturate(${saturation / 100})`;
  ctx.drawImage(bitmap, 0, 0, bitmap.width, bitmap.height, 0, 0, width, height);
  ctx.restore();
}

export const FILTER_CASES: readonly (readonly [brightness: number, saturation: number])[] = [
  [1, 0], [1, 35], [1, 150], [1, 200], [0.5, 100], [0.25, 175], [0.8, 30], [0, 100], [0.6, 0],
];

async function filterCheck() {
  const bitmap = await bitmapOf(96, 48, sweep);
  const ours = canvas(96, 48);
  const theirs = canvas(96, 48);
  // Whether this engine's canvas honours `filter` at all.
  drawWithFilter(theirs, bitmap, 0, 100);
  const filterWorks = pixelsOf(theirs).every((value, i) => i % 4 === 3 || value === 0);
  return {
    filterWorks,
    cases: FILTER_CASES.map(([brightness, saturation]) => {
      drawFrame(ours, { bitmap }, { ...DEFAULT_PLACEMENT, saturation }, brightness, WHOLE);
      drawWithFilter(theirs, bitmap, brightness, saturation);
      return { brightness, saturation, ours: base64(pixelsOf(ours)), filter: base64(pixelsOf(theirs)) };
    }),
  };
}

export const DRAW_CASES: readonly (readonly [string, Partial<Placement>, number])[] = [
  ["default", {}, 1],
  ["point", { sampling: "point" }, 1],
  ["cover zoomed and moved", { fit: "cover", zoom: 150, x: 10, y: -20 }, 1],
  ["stretch mirrored", { fit: "stretch", mirror: true }, 1],
  ["flipped, trimmed", { flipY: true, trim: true }, 1],
  ["saturated and dimmed", { saturation: 160, blackLevel: 40 }, 0.7],
];

const models = Object.values(keyboardModels) as KeyboardModel[];
const samplingHeight = (model: KeyboardModel) => Math.round((600 * model.rows) / model.columns);

// Key colours of every model for every case, drawn from the 640 x 320 ramp.
async function drawAndSample() {
  const bitmap = await bitmapOf(640, 320, ramp);
  const bounds: TrimBounds = [0.125, 0.25, 0.875, 1];
  const result: Record<string, Record<string, number[]>> = {};
  for (const model of models) {
    const ctx = canvas(600, samplingHeight(model));
    for (const [name, change, brightness] of DRAW_CASES) {
      const placement = { ...DEFAULT_PLACEMENT, ...change };
      drawFrame(ctx, { bitmap }, placement, brightness, bounds);
      const options = { ...DEFAULT_SAMPLING, mode: placement.sampling, blackLevel: placement.blackLevel };
      const { rgb } = sampleFrame(ctx, model.mapping, options, model);
      result[`${model.name} / ${name}`] = { rgb: [...rgb] };
    }
  }
  return result;
}

// Geometry that must hold in every engine: mirror and flip together turn the picture half way
// round about its centre, and trimming to the whole picture draws it unchanged.
async function geometry() {
  const bitmap = await bitmapOf(96, 48, sweep);
  const ctx = canvas(96, 48);
  const draw = (change: Partial<Placement>, bounds: TrimBounds = WHOLE) => {
    drawFrame(ctx, { bitmap }, { ...DEFAULT_PLACEMENT, ...change }, 1, bounds);
    return pixelsOf(ctx);
  };
  const plain = draw({});
  const turned = draw({ mirror: true, flipY: true });
  const trimmed = draw({ trim: true });
  let turnDiff = 0;
  for (let y = 0; y < 48; y++) {
    for (let x = 0; x < 96; x++) {
      for (let c = 0; c < 3; c++) {
        const a = plain[(y * 96 + x) * 4 + c] as number;
        const b = turned[((47 - y) * 96 + (95 - x)) * 4 + c] as number;
        turnDiff = Math.max(turnDiff, Math.abs(a - b));
      }
    }
  }
  return { turnDiff, trimEqual: plain.every((value, i) => value === trimmed[i]) };
}

Object.assign(globalThis, { samplerPage: { filterCheck, drawAndSample, geometry } });
