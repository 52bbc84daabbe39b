import type { KeyboardKey, KeyboardModel, KeyboardReference } from "./types";

// A key as the layout tables write it: label, id, LED slot, and the x position and width where
// the key does not start at the previous key's right edge or is not one unit wide.
export type KeySpec = readonly [
  label: string,
  id: number,
  slot: number,
  place?: { readonly x?: number; readonly w?: number },
];

// One row of keys at height y; each row starts at x = 0.
export function keyRow(y: number, specs: readonly KeySpec[]): KeyboardKey[] {
  let x = 0;
  return specs.map(([label, id, slot, place]) => {
    const key: KeyboardKey = { id, label, x: place?.x ?? x, y, width: place?.w ?? 1, slot };
    x = key.x + key.width;
    return key;
  });
}

// A key on a board that takes one LED slot per key in list order: label, and the x position and
// width where the key does not start at the previous key's right edge or is not one unit wide.
export type OrderedKeySpec = readonly [label: string, place?: { readonly x?: number; readonly w?: number }];

// The rows' keys on a board that takes one LED slot per key in list order: the n-th key, counted
// over all rows, takes slot n and the n-th id of the board's key order, which must name every key.
export function inKeyOrder<T>(
  order: readonly number[],
  rows: readonly (readonly T[])[],
): { readonly id: number; readonly slot: number; readonly spec: T }[][] {
  let slot = 0;
  const placed = rows.map((row) =>
    row.map((spec) => {
      const id = order[slot];
      if (id === undefined) throw new Error(`the key order has no id for key ${slot}`);
      return { id, slot: slot++, spec };
    }),
  );
  if (slot !== order.length) throw new Error(`${slot} keys for a key order of ${order.length} ids`);
  return placed;
}

// Rows of keys, each at its height y, on such a board.
export function orderedKeyRows(
  order: readonly number[],
  rows: readonly (readonly [y: number, specs: readonly OrderedKeySpec[]])[],
): KeyboardKey[] {
  const placed = inKeyOrder(order, rows.map(([, specs]) => specs));
  return rows.flatMap(([y], index) =>
    keyRow(
      y,
      (placed[index] ?? []).map(({ id, slot, spec: [label, place] }): KeySpec =>
        place === undefined ? [label, id, slot] : [label, id, slot, place],
      ),
    ),
  );
}

// One row packed from x = 0 and scaled so that it is exactly `rowWidth` units wide: boards whose
// bottom row is nominally wider than the others still draw as a rectangle.
export function fittedKeyRow(y: number, rowWidth: number, specs: readonly KeySpec[]): KeyboardKey[] {
  const nominal = specs.reduce((sum, [, , , place]) => sum + (place?.w ?? 1), 0);
  const scale = rowWidth / nominal;
  let x = 0;
  return specs.map(([label, id, slot, place]) => {
    const width = (place?.w ?? 1) * scale;
    const key: KeyboardKey = { id, label, x, y, width, slot };
    x += width;
    return key;
  });
}

// The same keys with each key's slot replaced by its index in the list, for boards whose frame
// carries one LED per key in list order.
export function sequentialSlots(keys: readonly KeyboardKey[]): KeyboardKey[] {
  return keys.map((key, index) => ({ ...key, slot: index }));
}

// Key ids of the modifier keys that have a left and a right twin.
export interface ModifierKeys {
  readonly leftShift?: number;
  readonly rightShift?: number;
  readonly leftCtrl?: number;
  readonly rightCtrl?: number;
  readonly leftAlt?: number;
  readonly rightAlt?: number;
}

// Both twins carry the same label on the key cap; these names tell them apart.
const MODIFIER_NAMES: Readonly<Record<keyof ModifierKeys, string>> = {
  leftShift: "Shift trái",
  rightShift: "Shift phải",
  leftCtrl: "Ctrl trái",
  rightCtrl: "Ctrl phải",
  leftAlt: "Alt trái",
  rightAlt: "Alt phải",
};

// A layout's reference grid image (`width` x `height` pixels) and its prompt text, served from
// /keyboard-config/ under the layout's `stem`.
export function keyboardReference(stem: string, width: number, height: number): KeyboardReference {
  return {
    width,
    height,
    png: `/keyboard-config/${stem}-grid-${width}x${height}.png`,
    prompt: `/keyboard-config/${stem}-ai-prompt.txt`,
  };
}

// A model's device id, "VVVV:PPPP" in upper-case hexadecimal.
export function deviceIdOf({ vendorId, productId }: { readonly vendorId: number; readonly productId: number }): string {
  const hex = (value: number) => value.toString(16).toUpperCase().padStart(4, "0");
  return `${hex(vendorId)}:${hex(productId)}`;
}

export type ModelFields = Omit<KeyboardModel, "keyNames" | "mapping"> & { readonly modifiers: ModifierKeys };

// Builds a model record with its key names and factory mapping; the record and everything it
// holds are frozen.
export function defineModel({ modifiers, ...fields }: ModelFields): KeyboardModel {
  const keys = Object.freeze(fields.keys.map((key) => Object.freeze({ ...key })));
  const keyNames: Record<number, string> = {};
  const mapping: Record<number, number> = {};
  for (const key of keys) {
    keyNames[key.id] = key.label;
    mapping[key.id] = key.slot;
  }
  for (const [modifier, id] of Object.entries(modifiers) as [keyof ModifierKeys, number][]) {
    keyNames[id] = MODIFIER_NAMES[modifier];
  }
  return Object.freeze({
    ...fields,
    keys,
    keyNames: Object.freeze(keyNames),
    mapping: Object.freeze(mapping),
    reference: Object.freeze({ ...fields.reference }),
  });
}
