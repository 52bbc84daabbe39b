import { describe, expect, it } from "vitest";
import { dragOffset, keyStep, wheelPixels, wheelZoom } from "./alignmentInput";

const BOX = { left: 100, top: 50, width: 600, height: 200 };
const START = { zoom: 100, x: 0, y: 0, fit: "contain" };

describe("wheel", () => {
  it.each([
    ["pixels", 120, 0, 120],
    ["lines of 16 pixels", 3, 1, 48],
    ["pages of the given height", 1, 2, 800],
    ["pages upwards", -0.5, 2, -400],
    ["an unknown mode as pixels", 7, 9, 7],
  ])("normalises %s", (_, delta, mode, pixels) => {
    expect(wheelPixels(delta, mode, 800)).toBe(pixels);
  });

  it("at the centre with no offset changes only the zoom, unrounded", () => {
    const next = wheelZoom(START, 100, { x: 400, y: 150 }, BOX);
    expect(next.zoom).toBeCloseTo(100 * Math.exp(-0.15), 12);
    expect(next.x).toBeCloseTo(0, 12);
    expect(next.y).toBeCloseTo(0, 12);
    expect(next.fit).toBe("contain");
  });

  it("keeps the image point under the cursor in place", () => {
    const placement = { zoom: 120, x: 10, y: -20 };
    const cursor = { x: 250, y: 90 };
    const next = wheelZoom(placement, -200, cursor, BOX);
    // The image centre in fractions of the box, and the cursor's offset from it in image units.
    const centre = (p: typeof placement) => [0.5 + p.x / 100, 0.5 + p.y / 100];
    const [cx0, cy0] = centre(placement);
    const [cx1, cy1] = centre(next);
    const px = (cursor.x - BOX.left) / BOX.width;
    const py = (cursor.y - BOX.top) / BOX.height;
    expect((px - (cx1 ?? 0)) / next.zoom).toBeCloseTo((px - (cx0 ?? 0)) / placement.zoom, 12);
    expect((py - (cy1 ?? 0)) / next.zoom).toBeCloseTo((py - (cy0 ?? 0)) / placement.zoom, 12);
  });

  it.each([
    ["zoom in stops at 500", { zoom: 480, x: 0, y: 0 }, -1000, { x: 400, y: 150 }, 500],
    ["zoom out stops at 25", { zoom: 30, x: 0, y: 0 }, 1000, { x: 400, y: 150 }, 25],
  ])("%s", (_, placement, delta, cursor, zoom) => {
    expect(wheelZoom(placement, delta, cursor, BOX).zoom).toBe(zoom);
  });

  it("clamps the offset to 250", () => {
    const next = wheelZoom({ zoom: 100, x: 240, y: -240 }, -3000, { x: 100, y: 250 }, BOX);
    expect([next.zoom, next.x, next.y]).toEqual([500, 250, -250]);
  });
});

describe("drag", () => {
  it.each([
    ["a quarter box right and half down", { x: 250, y: 150 }, { x: 25, y: 50 }],
    ["back to the press point", { x: 100, y: 50 }, { x: 0, y: 0 }],
    ["far beyond the box", { x: 100 + 6000, y: 50 - 2000 }, { x: 250, y: -250 }],
  ])("%s", (_, pointer, expected) => {
    const next = dragOffset(START, { x: 100, y: 50 }, pointer, BOX);
    expect({ x: next.x, y: next.y }).toEqual(expected);
    expect(next.zoom).toBe(100);
  });
});

describe("keys", () => {
  const press = (key: string, mods: Partial<Record<"shiftKey" | "ctrlKey" | "metaKey" | "altKey", boolean>> = {}) => ({
    key,
    shiftKey: false,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    ...mods,
  });
  const at = { zoom: 100, x: 0, y: 0 };

  it.each([
    ["ArrowLeft", {}, at, { zoom: 100, x: -2, y: 0 }],
    ["ArrowRight", { shiftKey: true }, at, { zoom: 100, x: 10, y: 0 }],
    ["ArrowUp", {}, at, { zoom: 100, x: 0, y: -2 }],
    ["ArrowDown", { shiftKey: true }, at, { zoom: 100, x: 0, y: 10 }],
    ["ArrowLeft", { shiftKey: true }, { zoom: 100, x: -245, y: 0 }, { zoom: 100, x: -250, y: 0 }],
    ["ArrowDown", {}, { zoom: 100, x: 0, y: 249 }, { zoom: 100, x: 0, y: 250 }],
    ["+", {}, at, { zoom: 110, x: 0, y: 0 }],
    ["=", {}, { zoom: 495, x: 0, y: 0 }, { zoom: 500, x: 0, y: 0 }],
    ["-", {}, { zoom: 30, x: 0, y: 0 }, { zoom: 25, x: 0, y: 0 }],
  ] as const)("%s %j", (key, mods, placement, expected) => {
    expect(keyStep(placement, press(key, mods))).toEqual(expected);
  });

  it.each([
    ["a", {}],
    ["Enter", {}],
    ["ArrowLeft", { ctrlKey: true }],
    ["+", { metaKey: true }],
    ["ArrowUp", { altKey: true }],
  ] as const)("leaves %s %j to the page", (key, mods) => {
    expect(keyStep(at, press(key, mods))).toBeUndefined();
  });
});
