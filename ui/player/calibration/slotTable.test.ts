import { describe, expect, it } from "vitest";
import { assignSlot, slotFromField, stepSlot } from "./slotTable";

describe("slot field", () => {
  it.each([
    ["", null],
    ["   ", null],
    ["abc", null],
    ["1e400", null],
    ["NaN", null],
    ["999", 131],
    ["2.6", 3],
    ["2.5", 3],
    ["-4", 0],
    ["0", 0],
    ["131", 131],
  ])("%j on a frame of 132 slots -> %s", (text, slot) => {
    expect(slotFromField(text, 132)).toBe(slot);
  });

  it.each([
    [null, -1, 0],
    [null, 1, 1],
    [0, -1, 0],
    [131, 1, 131],
    [7, -1, 6],
  ] as const)("stepping %s by %i -> %i", (slot, step, expected) => {
    expect(stepSlot(slot, step, 132)).toBe(expected);
  });
});

describe("assigning a slot", () => {
  // Key 10 on slot 7, key 20 on slot 5, key 30 on slot 9.
  const mapping = { 10: 7, 20: 5, 30: 9 };

  it.each([
    ["swaps with the key that had the slot", 10, 5, { 10: 5, 20: 7, 30: 9 }, 20],
    ["moves a key to a free slot, leaving its old slot unused", 10, 3, { 10: 3, 20: 5, 30: 9 }, undefined],
    ["changes nothing for the slot the key already has", 10, 7, mapping, undefined],
  ])("%s", (_, key, slot, expected, swapped) => {
    const result = assignSlot(mapping, key, slot, 12);
    expect(result).toEqual({ mapping: expected, swappedWith: swapped });
    expect(mapping).toEqual({ 10: 7, 20: 5, 30: 9 });
  });

  it("takes the first other key in ascending id order when several share the slot", () => {
    expect(assignSlot({ 30: 4, 5: 4, 10: 1 }, 10, 4, 12)).toEqual({ mapping: { 30: 4, 5: 1, 10: 4 }, swappedWith: 5 });
  });

  it.each([null, -1, 12, 2.5, Number.NaN])("does nothing for the slot %s", (slot) => {
    expect(assignSlot(mapping, 10, slot, 12)).toBeUndefined();
  });
});
