import { F75_DEVICE } from "../keyboardFacts";
import { defineModel, deviceIdOf, keyboardReference, keyRow } from "./layout";
import type { KeyboardKey } from "./types";

export const LAYOUT_75_80 = "Layout 75% · 80 phím";

// The F75's LED matrix is read column by column, six slots per column (slot = 6 x column + row),
// 122 slots in all; a key's id is its slot + 1.
export const F75_KEYS: readonly KeyboardKey[] = [
  ...keyRow(0, [
    ["Esc", 1, 0], ["F1", 13, 12, { x: 2 }], ["F2", 19, 18], ["F3", 25, 24], ["F4", 31, 30],
    ["F5", 37, 36, { x: 6.25 }], ["F6", 43, 42], ["F7", 49, 48], ["F8", 55, 54],
    ["F9", 61, 60, { x: 10.5 }], ["F10", 67, 66], ["F11", 73, 72], ["F12", 79, 78],
  ]),
  ...keyRow(1.25, [
    ["`", 2, 1], ["1", 8, 7], ["2", 14, 13], ["3", 20, 19], ["4", 26, 25], ["5", 32, 31], ["6", 38, 37], ["7", 44, 43],
    ["8", 50, 49], ["9", 56, 55], ["0", 62, 61], ["-", 68, 67], ["=", 74, 73], ["Back", 80, 79, { w: 2 }],
    ["Del", 86, 85, { x: 15.5 }],
  ]),
  ...keyRow(2.25, [
    ["Tab", 3, 2, { w: 1.5 }], ["Q", 9, 8], ["W", 15, 14], ["E", 21, 20], ["R", 27, 26], ["T", 33, 32], ["Y", 39, 38],
    ["U", 45, 44], ["I", 51, 50], ["O", 57, 56], ["P", 63, 62], ["[", 69, 68], ["]", 75, 74], ["\\", 81, 80, { w: 1.5 }],
    ["PgUp", 87, 86, { x: 15.5 }],
  ]),
  ...keyRow(3.25, [
    ["Caps", 4, 3, { w: 1.75 }], ["A", 10, 9], ["S", 16, 15], ["D", 22, 21], ["F", 28, 27], ["G", 34, 33], ["H", 40, 39],
    ["J", 46, 45], ["K", 52, 51], ["L", 58, 57], [";", 64, 63], ["'", 70, 69], ["Enter", 82, 81, { w: 2.25 }],
    ["PgDn", 88, 87, { x: 15.5 }],
  ]),
  ...keyRow(4.25, [
    ["Shift", 5, 4, { w: 2.25 }], ["Z", 11, 10], ["X", 17, 16], ["C", 23, 22], ["V", 29, 28], ["B", 35, 34], ["N", 41, 40],
    ["M", 47, 46], [",", 53, 52], [".", 59, 58], ["/", 65, 64], ["Shift", 71, 70, { w: 1.75 }],
    ["↑", 83, 82, { x: 14.5 }], ["End", 89, 88],
  ]),
  ...keyRow(5.25, [
    ["Ctrl", 6, 5, { w: 1.25 }], ["Win", 12, 11, { w: 1.25 }], ["Alt", 18, 17, { w: 1.25 }],
    ["Space", 36, 35, { w: 6.25 }], ["Alt", 54, 53, { w: 1.25 }], ["Fn", 60, 59, { w: 1.25 }],
    ["←", 78, 77, { x: 13.5 }], ["↓", 84, 83], ["→", 90, 89],
  ]),
];

export const F75_MODEL = defineModel({
  id: "aula-f75",
  name: "AULA F75",
  layoutLabel: LAYOUT_75_80,
  deviceId: deviceIdOf(F75_DEVICE),
  profileKey: "qzv:aula-f75-config:v1",
  keys: F75_KEYS,
  // The board has a single Ctrl, left of Win.
  modifiers: { leftShift: 5, rightShift: 71, leftAlt: 18, rightAlt: 54 },
  columns: 16.5,
  rows: 6.25,
  ledSlots: 122,
  nativeLighting: false,
  reference: keyboardReference("aula-f75", 900, 341),
});
