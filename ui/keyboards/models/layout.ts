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
