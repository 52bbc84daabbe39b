import { describe, expect, it } from "vitest";
import { WIN60_MODEL, type KeyboardModel } from "../../keyboards/models";
import { FrameColorCache } from "./frameColorCache";

// A three-key model: each entry is 9 bytes.
const TINY = {
  ...WIN60_MODEL,
  keys: [
    { id: 10, label: "A", x: 0, y: 0, width: 1, slot: 0 },
    { id: 20, label: "B", x: 1, y: 0, width: 1, slot: 1 },
    { id: 30, label: "C", x: 2, y: 0, width: 1, slot: 2 },
  ],
} satisfies KeyboardModel;

const colors = (seed: number) => ({ 10: [seed, 1, 2], 20: [3, seed, 4], 30: [5, 6, seed] }) as const;

describe("FrameColorCache", () => {
  it("holds 1,048,576 bytes by default: a full keyboard's frames, oldest stored first out", () => {
    const cache = new FrameColorCache(WIN60_MODEL);
    const entry = WIN60_MODEL.keys.length * 3;
    const fits = Math.floor(1_048_576 / entry);
    for (let index = 0; index <= fits; index++) cache.set(index, {});
    expect(cache.bytes).toBe(fits * entry);
    expect(cache.get(0)).toBeUndefined();
    expect(cache.get(1)).toBeDefined();
    expect(cache.get(fits)).toBeDefined();
  });

  it("gives back every key in the model's order, a colour it was not given as black", () => {
    const cache = new FrameColorCache(TINY);
    cache.set(4, { 10: [255, 128, 0], 99: [1, 1, 1] });
    expect(cache.get(4)).toEqual({ 10: [255, 128, 0], 20: [0, 0, 0], 30: [0, 0, 0] });
    expect(cache.get(5)).toBeUndefined();
    expect(cache.bytes).toBe(9);
  });

  it.each([
    ["evicts by insertion, not by use", [0, 1, 2, "get 0", 3], [1, 2, 3]],
    ["storing an index again makes it the newest", [0, 1, 2, 0, 3], [2, 0, 3]],
    ["storing an index again does not count it twice", [0, 0, 0, 1, 2], [0, 1, 2]],
  ] as const)("%s", (_, steps, kept) => {
    const cache = new FrameColorCache(TINY, 27);
    for (const step of steps) {
      if (typeof step === "number") cache.set(step, colors(step));
      else cache.get(0);
    }
    expect([0, 1, 2, 3].filter((index) => cache.get(index) !== undefined).sort()).toEqual([...kept].sort());
    expect(cache.bytes).toBe(27);
    for (const index of kept) expect(cache.get(index)).toEqual(colors(index));
  });

  it("stores nothing when one entry is larger than the limit, and clears to zero", () => {
    const small = new FrameColorCache(TINY, 8);
    small.set(0, colors(0));
    expect([small.get(0), small.bytes]).toEqual([undefined, 0]);

    const cache = new FrameColorCache(TINY, 9);
    cache.set(0, colors(0));
    cache.set(1, colors(1));
    expect([cache.get(0), cache.get(1), cache.bytes]).toEqual([undefined, colors(1), 9]);
    cache.clear();
    expect([cache.get(1), cache.bytes]).toEqual([undefined, 0]);
  });
});
