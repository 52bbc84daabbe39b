import { describe, expect, it } from "vitest";
import { buildLedFrame, buildLedFrameFromKeyOrder, ledTestFrame, validateLedTable } from "./ledFrames";
import {
  F75_MODEL,
  K1_MODEL,
  keyboardModels,
  MAD60_MODEL,
  WIN60_MODEL,
  WIN60_SE_MODEL,
  WIN68_MODEL,
  type KeyColors,
  type KeyboardModel,
  type LedFrame,
  type Rgb,
} from "./models";

const slotColor = (frame: LedFrame, slot: number): number[] => [...frame.subarray(3 * slot, 3 * slot + 3)];

// A colour per key that tells the keys apart.
function distinctColors(model: KeyboardModel): Record<number, Rgb> {
  return Object.fromEntries(model.keys.map((key) => [key.id, [key.id, key.slot, 200] as const]));
}

describe("buildLedFrame", () => {
  it.each(Object.entries(keyboardModels))("%s: no colours give an all-black frame of ledSlots x 3 bytes", (_, model) => {
    const frame = buildLedFrame({}, model.mapping, model);
    expect(frame).toBeInstanceOf(Uint8Array);
    expect(frame.length).toBe(model.ledSlots * 3);
    expect(frame.every((byte) => byte === 0)).toBe(true);
  });

  it("puts each key's colour at its slot and leaves keys without a colour black", () => {
    const frame = buildLedFrame({ 1: [10, 20, 30], 90: [1, 2, 3], 999: [9, 9, 9] }, F75_MODEL.mapping, F75_MODEL);
    const expected = new Uint8Array(366);
    expected.set([10, 20, 30], 0); // Esc, slot 0
    expected.set([1, 2, 3], 3 * 89); // →, slot 89
    expect(frame).toEqual(expected);
  });

  it("uses the WIN60 HE model and factory mapping by default", () => {
    const frame = buildLedFrame({ 1: [5, 6, 7] });
    expect(frame.length).toBe(396);
    expect(slotColor(frame, 22)).toEqual([5, 6, 7]);
  });

  it.each([
    [12.4, 12],
    [12.5, 13],
    [254.5, 255],
    [300, 255],
    [Infinity, 255],
    [-0.4, 0],
    [-3, 0],
    [Number.NaN, 0],
  ])("stores channel %d as %d", (value, stored) => {
    const frame = buildLedFrame({ 1: [value, value, value] }, WIN60_SE_MODEL.mapping, WIN60_SE_MODEL);
    expect(slotColor(frame, 0)).toEqual([stored, stored, stored]);
  });

  it.each([
    ["past the end", 132],
    ["negative", -1],
    ["fractional", 2.5],
  ])("refuses a mapping slot that is %s", (_, slot) => {
    expect(() => buildLedFrame({ 1: [1, 1, 1] }, { 1: slot }, WIN60_MODEL)).toThrow(new Error("Vị trí LED cần từ 0 đến 131."));
  });

  it("leaves every slot without a key black on boards other than the WIN60 HE", () => {
    const white: Record<number, Rgb> = Object.fromEntries(WIN68_MODEL.keys.map((key) => [key.id, [255, 255, 255] as const]));
    const frame = buildLedFrame(white, WIN68_MODEL.mapping, WIN68_MODEL);
    const used = new Set(WIN68_MODEL.keys.map((key) => key.slot));
    for (let slot = 0; slot < 132; slot++) expect(slotColor(frame, slot)).toEqual(used.has(slot) ? [255, 255, 255] : [0, 0, 0]);
  });
});

describe("WIN60 HE gap fill", () => {
  // Gap slot -> id of the key whose colour it takes, with the factory mapping.
  const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i);
  const FACTORY_GAPS: readonly (readonly [readonly number[], number, string])[] = [
    [[35], 26, "= (tie between 34 and 36)"],
    [range(37, 43), 27, "Back"],
    [[57], 40, "] (tie)"],
    [range(59, 65), 41, "backslash"],
    [[67], 42, "Caps (tie)"],
    [[79], 53, "' (tie)"],
    [range(81, 87), 54, "Enter"],
    [[89], 55, "left Shift (tie)"],
    [range(101, 109), 66, "right Shift"],
    [[113, 114], 69, "left Alt (114 a tie with Space)"],
    [[115, 117], 70, "Space"],
    [[118], 71, "right Alt"],
    [range(123, 131), 72, "Fn"],
  ];

  it("fills the gaps of the factory layout from their nearest key and leaves the top row black", () => {
    const colors = distinctColors(WIN60_MODEL);
    const frame = buildLedFrame(colors);
    const expected: (readonly number[])[] = Array.from({ length: 132 }, () => [0, 0, 0]);
    for (const key of WIN60_MODEL.keys) expected[key.slot] = colors[key.id] ?? [];
    for (const [slots, id] of FACTORY_GAPS) for (const slot of slots) expected[slot] = colors[id] ?? [];
    const actual = range(0, 131).map((slot) => slotColor(frame, slot));
    for (const [slot, color] of actual.entries()) expect(color, `slot ${slot}`).toEqual(expected[slot]);
  });

  it("follows the mapping it is given", () => {
    const colors: KeyColors = { 1: [1, 1, 1], 15: [2, 2, 2], 16: [3, 3, 3] };
    // Esc moved into the top row: the whole row takes its colour, and its old slot the "1" key's.
    const moved = buildLedFrame(colors, { ...WIN60_MODEL.mapping, 1: 5 });
    for (const slot of range(0, 21)) expect(slotColor(moved, slot)).toEqual([1, 1, 1]);
    expect(slotColor(moved, 22)).toEqual([2, 2, 2]);
    // Two keys four slots apart: the slot halfway goes to the lower one.
    const sparse = buildLedFrame(colors, { 1: 2, 16: 6 });
    expect(range(0, 8).map((slot) => slotColor(sparse, slot)[0])).toEqual([1, 1, 1, 1, 1, 3, 3, 3, 3]);
    // Rows without a mapped slot stay black.
    expect(sparse.subarray(3 * 22).every((byte) => byte === 0)).toBe(true);
  });
});

describe("buildLedFrameFromKeyOrder", () => {
  // Colours as the preview's cache stores them: R, G, B per key in the model's key order.
  const keyOrder = (model: KeyboardModel, colors: Record<number, Rgb>) =>
    Uint8Array.from(model.keys.flatMap((key) => [...(colors[key.id] ?? [0, 0, 0])]));

  it.each(Object.entries(keyboardModels))("%s: the frame buildLedFrame gives for the same colours", (_, model) => {
    const colors = distinctColors(model);
    const frame = buildLedFrameFromKeyOrder(keyOrder(model, colors), model.mapping, model);
    expect([...frame]).toEqual([...buildLedFrame(colors, model.mapping, model)]);
  });

  it("follows the mapping it is given, gaps included, and refuses a slot outside the frame", () => {
    const colors = distinctColors(WIN60_MODEL);
    const stored = keyOrder(WIN60_MODEL, colors);
    const moved = { ...WIN60_MODEL.mapping, 1: 5 };
    expect([...buildLedFrameFromKeyOrder(stored, moved, WIN60_MODEL)]).toEqual([...buildLedFrame(colors, moved, WIN60_MODEL)]);
    expect(() => buildLedFrameFromKeyOrder(stored, { 1: 132 }, WIN60_MODEL)).toThrow(new Error("Vị trí LED cần từ 0 đến 131."));
  });
});

describe("ledTestFrame", () => {
  it.each([
    [-1, "Ô LED cần từ 0 đến 131.", WIN60_MODEL],
    [132, "Ô LED cần từ 0 đến 131.", WIN60_MODEL],
    [2.5, "Ô LED cần từ 0 đến 131.", WIN60_MODEL],
    [Number.NaN, "Ô LED cần từ 0 đến 131.", WIN60_MODEL],
    [122, "Ô LED cần từ 0 đến 121.", F75_MODEL],
  ])("refuses slot %d with %s", (slot, message, model) => {
    expect(() => ledTestFrame(slot, model as KeyboardModel)).toThrow(new Error(message));
  });

  it.each([
    [0, "WIN60 HE", WIN60_MODEL],
    [125, "K1", K1_MODEL],
  ])("lights slot %d alone at 160 (%s)", (slot, _, model) => {
    const frame = ledTestFrame(slot, model);
    const expected = new Uint8Array(model.ledSlots * 3);
    expected.fill(160, 3 * slot, 3 * slot + 3);
    expect(frame).toEqual(expected);
  });

  it("uses the WIN60 HE frame by default", () => {
    expect(ledTestFrame(131).length).toBe(396);
  });
});

describe("validateLedTable", () => {
  const INVALID = "Bảng LED không hợp lệ.";
  const POSITION = "Vị trí LED cần từ 0 đến 131.";
  const SHARED = "Hai phím đang trùng một ô LED.";

  it.each([
    ["null", null, INVALID],
    ["undefined", undefined, INVALID],
    ["a list", [22, 23], INVALID],
    ["a number", 5, INVALID],
    ["text", "{}", INVALID],
    ["slots as a list", { slots: [22] }, INVALID],
    ["slots null", { slots: null }, INVALID],
    ["a key id the model lacks", { 2: 5 }, POSITION],
    ["a key id with a leading zero", { "01": 5 }, POSITION],
    ["an inherited name", { constructor: 5 }, POSITION],
    ["__proto__ from a file", JSON.parse('{"__proto__": 5}'), POSITION],
    ["a slot given as text", { 1: "5" }, POSITION],
    ["a slot past the end", { 1: 132 }, POSITION],
    ["a negative slot", { 1: -1 }, POSITION],
    ["a fractional slot", { 1: 2.5 }, POSITION],
    ["a slot that is null", { 1: null }, POSITION],
    ["a key moved onto another key's slot", { 1: 23 }, SHARED],
    ["two keys given one slot", { 1: 5, 15: 5 }, SHARED],
  ])("refuses %s", (_, table, message) => {
    expect(() => validateLedTable(table)).toThrow(new Error(message));
  });

  it("gives the factory mapping for an empty table, as a copy", () => {
    const result = validateLedTable({});
    expect(result).toEqual(WIN60_MODEL.mapping);
    expect(result).not.toBe(WIN60_MODEL.mapping);
  });

  it("accepts swapped slots and keeps the factory slot of every key not named", () => {
    expect(validateLedTable({ 1: 23, 15: 22 })).toEqual({ ...WIN60_MODEL.mapping, 1: 23, 15: 22 });
  });

  it("reads a table stored under slots", () => {
    expect(validateLedTable({ slots: { 1: 5 } })).toEqual({ ...WIN60_MODEL.mapping, 1: 5 });
  });

  it("checks against the model it is given", () => {
    expect(validateLedTable({ 1: 121 }, F75_MODEL)).toEqual({ ...F75_MODEL.mapping, 1: 121 });
    expect(() => validateLedTable({ 1: 122 }, F75_MODEL)).toThrow(new Error("Vị trí LED cần từ 0 đến 121."));
    expect(validateLedTable({ 0: 40 }, MAD60_MODEL)).toEqual({ ...MAD60_MODEL.mapping, 0: 40 });
    expect(() => validateLedTable({ 104: 5 }, MAD60_MODEL)).toThrow(new Error("Vị trí LED cần từ 0 đến 69."));
  });
});
