import { WIN60_HE_DEVICE, WIN60_SE_DEVICE } from "../keyboardFacts";
import { defineModel, deviceIdOf, keyboardReference, keyRow, type ModifierKeys, sequentialSlots } from "./layout";
import type { KeyboardKey } from "./types";

// The 60% layout of the WIN60 HE. Its frame has 132 slots, six LED-matrix rows of 22; the keys
// sit at the slots below and every other slot is a gap.
export const WIN60_KEYS: readonly KeyboardKey[] = [
  ...keyRow(0, [
    ["Esc", 1, 22], ["1", 15, 23], ["2", 16, 24], ["3", 17, 25], ["4", 18, 26], ["5", 19, 27], ["6", 20, 28],
    ["7", 21, 29], ["8", 22, 30], ["9", 23, 31], ["0", 24, 32], ["-", 25, 33], ["=", 26, 34], ["Back", 27, 36, { w: 2 }],
  ]),
  ...keyRow(1, [
    ["Tab", 28, 44, { w: 1.5 }], ["Q", 29, 45], ["W", 30, 46], ["E", 31, 47], ["R", 32, 48], ["T", 33, 49], ["Y", 34, 50],
    ["U", 35, 51], ["I", 36, 52], ["O", 37, 53], ["P", 38, 54], ["[", 39, 55], ["]", 40, 56], ["\\", 41, 58, { w: 1.5 }],
  ]),
  ...keyRow(2, [
    ["Caps", 42, 66, { w: 1.75 }], ["A", 43, 68], ["S", 44, 69], ["D", 45, 70], ["F", 46, 71], ["G", 47, 72], ["H", 48, 73],
    ["J", 49, 74], ["K", 50, 75], ["L", 51, 76], [";", 52, 77], ["'", 53, 78], ["Enter", 54, 80, { w: 2.25 }],
  ]),
  ...keyRow(3, [
    ["Shift", 55, 88, { w: 2.25 }], ["Z", 56, 90], ["X", 57, 91], ["C", 58, 92], ["V", 59, 93], ["B", 60, 94], ["N", 61, 95],
    ["M", 62, 96], [",", 63, 97], [".", 64, 98], ["/", 65, 99], ["Shift", 66, 100, { w: 2.75 }],
  ]),
  ...keyRow(4, [
    ["Ctrl", 67, 110, { w: 1.25 }], ["Win", 68, 111, { w: 1.25 }], ["Alt", 69, 112, { w: 1.25 }],
    ["Space", 70, 116, { w: 6.25 }], ["Alt", 71, 119, { w: 1.25 }], ["Menu", 104, 120, { w: 1.25 }],
    ["Ctrl", 73, 121, { w: 1.25 }], ["Fn", 72, 122, { w: 1.25 }],
  ]),
];

// The same keys for boards whose frame has one slot per key, in list order.
export const WIN60_SEQUENTIAL_KEYS: readonly KeyboardKey[] = sequentialSlots(WIN60_KEYS);

export const WIN60_MODIFIERS: ModifierKeys = {
  leftShift: 55, rightShift: 66, leftCtrl: 67, rightCtrl: 73, leftAlt: 69, rightAlt: 71,
};

export const WIN60_REFERENCE = keyboardReference("win60he", 900, 300);

export const LAYOUT_60_61 = "Layout 60% · 61 phím";

export const WIN60_MODEL = defineModel({
  id: "win60he",
  name: "AULA WIN60 HE",
  layoutLabel: LAYOUT_60_61,
  deviceId: deviceIdOf(WIN60_HE_DEVICE),
  profileKey: "qzv:win60he-config:v1",
  keys: WIN60_KEYS,
  modifiers: WIN60_MODIFIERS,
  columns: 15,
  rows: 5,
  ledSlots: 132,
  nativeLighting: true,
  reference: WIN60_REFERENCE,
});

// The WIN60 keys on a board whose frame has one slot per key (61 slots, in list order) and that
// has no lighting effects of its own to give back.
export const WIN60_SEQUENTIAL_FIELDS = {
  layoutLabel: LAYOUT_60_61,
  keys: WIN60_SEQUENTIAL_KEYS,
  modifiers: WIN60_MODIFIERS,
  columns: 15,
  rows: 5,
  ledSlots: 61,
  nativeLighting: false,
} as const;

export const WIN60_SE_MODEL = defineModel({
  ...WIN60_SEQUENTIAL_FIELDS,
  id: "win60-se",
  name: "AULA WIN60 SE",
  deviceId: deviceIdOf(WIN60_SE_DEVICE),
  profileKey: "qzv:win60-se-config:v1",
  reference: WIN60_REFERENCE,
});
