// jsdom has no 2D canvas: these run the canvas parts against a context that records what is drawn.
// Their pixels are checked in the browser tests.
import { describe, expect, it } from "vitest";
import { WIN60_MODEL } from "../../keyboards/models";
import type { KeyboardModel } from "../../keyboards/models";
import { DEFAULT_SAMPLING, paintPreview, sampleFrame } from "./index";

interface Call {
  name: string;
  args: unknown[];
  fillStyle: unknown;
  strokeStyle: unknown;
  globalAlpha: unknown;
}

function recordingContext(width: number, height: number, pixels?: Uint8ClampedArray) {
  const calls: Call[] = [];
  const state: Record<string, unknown> = { fillStyle: "#000000", strokeStyle: "#000000", globalAlpha: 1 };
  const canvas = { width, height };
  const ctx = new Proxy(state, {
    get(target, name) {
      if (name === "canvas") return canvas;
      if (name === "getImageData") {
        return (...area: number[]) => {
          // As browsers do.
          if (area[2] === 0 || area[3] === 0) throw new DOMException("The source width is 0.", "IndexSizeError");
          return { data: pixels, width, height };
        };
      }
      if (typeof name === "string" && !(name in target)) {
        return (...args: unknown[]) =>
          void calls.push({ name, args, fillStyle: target["fillStyle"], strokeStyle: target["strokeStyle"], globalAlpha: target["globalAlpha"] });
      }
      return target[name as string];
    },
  }) as unknown as CanvasRenderingContext2D;
  return { ctx, calls, state };
}

const twoKeys: KeyboardModel = {
  ...WIN60_MODEL,
  columns: 2,
  rows: 1,
  keys: [
    { id: 1, label: "A", x: 0, y: 0, width: 1, slot: 0 },
    { id: 2, label: "B", x: 1, y: 0, width: 1, slot: 1 },
  ],
};

describe("paintPreview", () => {
  it.each([
    ["a white key has a dark label", [255, 255, 255], "rgb(255,255,255)", "#111111"],
    ["a dark key has a light label", [10, 20, 30], "rgb(10,20,30)", "#ffffff"],
    // 0.7152 x 175 = 125.16.
    ["green just above the threshold", [0, 175, 0], "rgb(0,175,0)", "#111111"],
    ["green at 0.7152 x 174 = 124.4", [0, 174, 0], "rgb(0,174,0)", "#ffffff"],
    ["an all-zero key is filled as off", [0, 0, 0], "#242427", "#ffffff"],
  ])("%s", (_, colour, fill, label) => {
    const { ctx, calls } = recordingContext(120, 60);
    paintPreview(ctx, {} as CanvasImageSource, { 1: colour as [number, number, number] }, false, 1, twoKeys);
    expect(calls[0]).toMatchObject({ name: "fillRect", args: [0, 0, 120, 60], fillStyle: "#111113" });
    const fills = calls.filter((call) => call.name === "fill").map((call) => call.fillStyle);
    // The second key has no colour: off.
    expect(fills).toEqual([fill, "#242427"]);
    const labels = calls.filter((call) => call.name === "fillText");
    expect(labels.map((call) => [call.args, call.fillStyle])).toEqual([
      [["A", 30, 20], label],
      [["B", 90, 20], "#ffffff"],
    ]);
    expect(calls.filter((call) => call.name === "stroke").map((call) => call.strokeStyle)).toEqual(["#52525b", "#52525b"]);
  });

  it("shows the picture through the key cells, darkened by the factor, with a dot per key", () => {
    const { ctx, calls } = recordingContext(120, 60);
    const picture = {} as CanvasImageSource;
    paintPreview(ctx, picture, { 1: [200, 0, 0] }, true, 0.25, twoKeys);
    const names = calls.map((call) => call.name);
    expect(names.indexOf("clip")).toBeLessThan(names.indexOf("drawImage"));
    expect(calls.find((call) => call.name === "drawImage")?.args).toEqual([picture, 0, 0, 120, 60]);
    expect(calls.filter((call) => call.name === "fillRect")[1]).toMatchObject({ globalAlpha: 0.75, fillStyle: "#000000" });
    expect(calls.filter((call) => call.name === "arc").map((call) => call.args.slice(0, 3))).toEqual([[30, 30, 2], [90, 30, 2]]);
    // No cell fill: only the two dots are filled, in the key's colour.
    expect(calls.filter((call) => call.name === "fill").map((call) => call.fillStyle)).toEqual(["rgb(200,0,0)", "rgb(0,0,0)"]);
  });

  it("lays no dark veil at factor 1", () => {
    const { ctx, calls } = recordingContext(120, 60);
    paintPreview(ctx, {} as CanvasImageSource, {}, true, 1, twoKeys);
    expect(calls.filter((call) => call.name === "fillRect")).toHaveLength(1);
  });
});

describe("paintPreview with layers drawn once", () => {
  // A picture canvas whose document makes recording canvases, as a page's does.
  function pageCanvas() {
    const made: ReturnType<typeof recordingContext>[] = [];
    const picture = recordingContext(120, 60);
    Object.assign(picture.ctx.canvas, {
      ownerDocument: {
        createElement: () => {
          const canvas = { width: 0, height: 0, getContext: () => layer.ctx };
          const layer = recordingContext(0, 0);
          Object.assign(layer.state, {
            measureText: () => ({ actualBoundingBoxLeft: 5, actualBoundingBoxRight: 5, actualBoundingBoxAscent: 12, actualBoundingBoxDescent: 0 }),
          });
          made.push(layer);
          return canvas;
        },
      },
    });
    return { ...picture, made };
  }

  it("draws outlines and both label colours once, then copies each key's label in its colour", () => {
    const model = { ...twoKeys };
    const page = pageCanvas();
    paintPreview(page.ctx, {} as CanvasImageSource, { 1: [255, 255, 255], 2: [10, 20, 30] }, false, 1, model);
    paintPreview(page.ctx, {} as CanvasImageSource, { 1: [10, 20, 30], 2: [255, 255, 255] }, false, 1, model);

    const [outlines, labels] = page.made;
    expect(page.made).toHaveLength(3);
    expect(outlines?.calls.filter((call) => call.name === "stroke").map((call) => call.strokeStyle)).toEqual(["#52525b"]);
    // The label "A" centred at 30 with its baseline at 20: box 23..37 by 6..22 with the margin.
    expect(labels?.calls.map((call) => [call.name, call.args, call.fillStyle])).toEqual([
      ["fillText", ["A", 30 - 23, 20 - 6], "#111111"],
      ["fillText", ["B", 90 - 83 + 14, 20 - 6], "#111111"],
      ["fillText", ["A", 30 - 23, 20 - 6 + 16], "#ffffff"],
      ["fillText", ["B", 90 - 83 + 14, 20 - 6 + 16], "#ffffff"],
    ]);

    // Nothing is laid out again on the picture: the labels are copied, the outlines laid over.
    expect(page.calls.filter((call) => call.name === "fillText" || call.name === "stroke")).toEqual([]);
    const copies = page.calls.filter((call) => call.name === "drawImage").map((call) => call.args.slice(1));
    expect(copies).toEqual([
      [0, 0, 14, 16, 23, 6, 14, 16],
      [14, 16, 14, 16, 83, 6, 14, 16],
      [0, 0],
      [0, 16, 14, 16, 23, 6, 14, 16],
      [14, 0, 14, 16, 83, 6, 14, 16],
      [0, 0],
    ]);
    expect(page.calls.filter((call) => call.name === "fill").map((call) => call.fillStyle)).toEqual([
      "rgb(255,255,255)",
      "rgb(10,20,30)",
      "rgb(10,20,30)",
      "rgb(255,255,255)",
    ]);
  });
});

describe("the image view with layers drawn once", () => {
  it("lays the gaps layer over the whole picture instead of clipping it to the cells on every paint", () => {
    const model = { ...twoKeys };
    const made: ReturnType<typeof recordingContext>[] = [];
    const page = recordingContext(120, 60);
    Object.assign(page.ctx.canvas, {
      ownerDocument: {
        createElement: () => {
          const layer = recordingContext(0, 0);
          Object.assign(layer.state, {
            measureText: () => ({ actualBoundingBoxLeft: 5, actualBoundingBoxRight: 5, actualBoundingBoxAscent: 12, actualBoundingBoxDescent: 0 }),
          });
          made.push(layer);
          return { width: 0, height: 0, getContext: () => layer.ctx };
        },
      },
    });
    const picture = {} as CanvasImageSource;
    paintPreview(page.ctx, picture, { 1: [200, 0, 0] }, true, 0.25, model);
    paintPreview(page.ctx, picture, { 1: [0, 200, 0] }, true, 0.25, model);

    // The gaps: the background everywhere, then both cells cut out of it, once.
    const gaps = made[2]!;
    expect(gaps.calls.map((call) => call.name)).toEqual(["fillRect", "beginPath", "moveTo", "arcTo", "arcTo", "arcTo", "arcTo", "closePath", "moveTo", "arcTo", "arcTo", "arcTo", "arcTo", "closePath", "fill"]);
    expect(gaps.calls[0]).toMatchObject({ args: [0, 0, 120, 60], fillStyle: "#111113" });
    expect(gaps.state["globalCompositeOperation"]).toBe("destination-out");

    // Each paint: no clip; the picture, its veil, then the gaps over both, before the dots.
    expect(page.calls.some((call) => call.name === "clip")).toBe(false);
    const images = page.calls.filter((call) => call.name === "drawImage").map((call) => call.args);
    expect(images.filter((args) => args[0] === picture)).toEqual([[picture, 0, 0, 120, 60], [picture, 0, 0, 120, 60]]);
    const order = page.calls.map((call) => (call.name === "drawImage" ? (call.args[0] === picture ? "picture" : call.args.length === 3 ? "layer" : "label") : call.name));
    const first = order.slice(0, order.indexOf("arc"));
    expect(first.filter((name) => name === "picture" || name === "layer" || name === "fillRect")).toEqual(["fillRect", "picture", "fillRect", "layer"]);
  });
});

describe("sampleFrame", () => {
  it("reads the canvas once and builds the LED frame through the mapping", () => {
    const pixels = new Uint8ClampedArray(4 * 2 * 4);
    // Left half red, right half blue.
    for (let i = 0; i < 8; i++) pixels.set(i % 4 < 2 ? [200, 0, 0, 255] : [0, 0, 200, 255], i * 4);
    const { ctx } = recordingContext(4, 2, pixels);
    const model = { ...twoKeys, ledSlots: 2, mapping: { 1: 1, 2: 0 } };
    const { colors, rgb } = sampleFrame(ctx, { 1: 0, 2: 1 }, DEFAULT_SAMPLING, model);
    expect(colors).toEqual({ 1: [200, 0, 0], 2: [0, 0, 200] });
    expect([...rgb]).toEqual([200, 0, 0, 0, 0, 200]);
  });

  it("refuses a canvas without pixels with the sampler's text", () => {
    const { ctx } = recordingContext(0, 0);
    expect(() => sampleFrame(ctx, WIN60_MODEL.mapping, DEFAULT_SAMPLING, WIN60_MODEL)).toThrow(
      new Error("Kích thước ảnh lấy màu không hợp lệ."),
    );
  });
});
