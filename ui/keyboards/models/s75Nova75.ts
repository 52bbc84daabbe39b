import { LAYOUT_75_80 } from "./f75";
import { defineModel, keyboardReference, keyRow } from "./layout";
import type { KeyboardKey } from "./types";

// Both boards take one slot per key in list order (slot = index), and a key's id is the board's
// own key number, which every RGB packet carries next to the key's colour.
export const S75_PRO_KEYS: readonly KeyboardKey[] = [
  ...keyRow(0, [
    ["Esc", 1, 0], ["F1", 2, 1, { x: 1.25 }], ["F2", 3, 2], ["F3", 4, 3], ["F4", 5, 4],
    ["F5", 6, 5, { x: 5.5 }], ["F6", 7, 6], ["F7", 8, 7], ["F8", 9, 8],
    ["F9", 10, 9, { x: 9.75 }], ["F10", 11, 10], ["F11", 12, 11], ["F12", 13, 12], ["Del", 119, 13, { x: 14 }],
  ]),
  ...keyRow(1.25, [
    ["`", 19, 14], ["1", 20, 15], ["2", 21, 16], ["3", 22, 17], ["4", 23, 18], ["5", 24, 19], ["6", 25, 20],
    ["7", 26, 21], ["8", 27, 22], ["9", 28, 23], ["0", 29, 24], ["-", 30, 25], ["=", 31, 26],
    ["Back", 103, 27, { w: 2 }], ["Home", 117, 28, { x: 15.5 }],
  ]),
  ...keyRow(2.25, [
    ["Tab", 37, 29, { w: 1.5 }], ["Q", 38, 30], ["W", 39, 31], ["E", 40, 32], ["R", 41, 33], ["T", 42, 34], ["Y", 43, 35],
    ["U", 44, 36], ["I", 45, 37], ["O", 46, 38], ["P", 47, 39], ["[", 48, 40], ["]", 49, 41],
    ["\\", 67, 42, { w: 1.5 }], ["End", 120, 43, { x: 15.5 }],
  ]),
  ...keyRow(3.25, [
    ["Caps", 55, 44, { w: 1.75 }], ["A", 56, 45], ["S", 57, 46], ["D", 58, 47], ["F", 59, 48], ["G", 60, 49],
    ["H", 61, 50], ["J", 62, 51], ["K", 63, 52], ["L", 64, 53], [";", 65, 54], ["'", 66, 55],
    ["Enter", 85, 56, { w: 2.25 }],
  ]),
  ...keyRow(4.25, [
    ["Shift", 73, 57, { w: 2.25 }], ["Z", 74, 58], ["X", 75, 59], ["C", 76, 60], ["V", 77, 61], ["B", 78, 62],
    ["N", 79, 63], ["M", 80, 64], [",", 81, 65], [".", 82, 66], ["/", 83, 67], ["Shift", 84, 68, { w: 1.75 }],
    ["↑", 101, 69, { x: 14.5 }],
  ]),
  ...keyRow(5.25, [
    ["Ctrl", 91, 70, { w: 1.25 }], ["Win", 92, 71, { w: 1.25 }], ["Alt", 93, 72, { w: 1.25 }],
    ["Space", 94, 73, { w: 6.25 }], ["Alt", 95, 74], ["Fn", 96, 75], ["Ctrl", 98, 76],
    ["←", 99, 77, { x: 13.5 }], ["↓", 100, 78], ["→", 102, 79],
  ]),
];

export const NOVA75_KEYS: readonly KeyboardKey[] = [
  ...keyRow(0, [
    ["Esc", 1, 0], ["F1", 2, 1, { x: 1.25 }], ["F2", 3, 2], ["F3", 4, 3], ["F4", 5, 4],
    ["F5", 6, 5, { x: 5.5 }], ["F6", 7, 6], ["F7", 8, 7], ["F8", 9, 8],
    ["F9", 10, 9, { x: 9.75 }], ["F10", 11, 10], ["F11", 12, 11], ["F12", 13, 12],
  ]),
  ...keyRow(1.25, [
    ["`", 19, 13], ["1", 20, 14], ["2", 21, 15], ["3", 22, 16], ["4", 23, 17], ["5", 24, 18], ["6", 25, 19],
    ["7", 26, 20], ["8", 27, 21], ["9", 28, 22], ["0", 29, 23], ["-", 30, 24], ["=", 31, 25],
    ["Back", 103, 26, { w: 2 }], ["Del", 119, 27],
  ]),
  ...keyRow(2.25, [
    ["Tab", 37, 28, { w: 1.5 }], ["Q", 38, 29], ["W", 39, 30], ["E", 40, 31], ["R", 41, 32], ["T", 42, 33], ["Y", 43, 34],
    ["U", 44, 35], ["I", 45, 36], ["O", 46, 37], ["P", 47, 38], ["[", 48, 39], ["]", 49, 40],
    ["\\", 67, 41, { w: 1.5 }], ["PgUp", 118, 42],
  ]),
  ...keyRow(3.25, [
    ["Caps", 55, 43, { w: 1.75 }], ["A", 56, 44], ["S", 57, 45], ["D", 58, 46], ["F", 59, 47], ["G", 60, 48],
    ["H", 61, 49], ["J", 62, 50], ["K", 63, 51], ["L", 64, 52], [";", 65, 53], ["'", 66, 54],
    ["Enter", 85, 55, { w: 2.25 }], ["PgDn", 121, 56],
  ]),
  ...keyRow(4.25, [
    ["Shift", 73, 57, { w: 2.25 }], ["Z", 74, 58], ["X", 75, 59], ["C", 76, 60], ["V", 77, 61], ["B", 78, 62],
    ["N", 79, 63], ["M", 80, 64], [",", 81, 65], [".", 82, 66], ["/", 83, 67], ["Shift", 84, 68, { w: 1.75 }],
    ["↑", 101, 69], ["End", 120, 70],
  ]),
  ...keyRow(5.25, [
    ["Ctrl", 91, 71, { w: 1.25 }], ["Win", 92, 72, { w: 1.25 }], ["Alt", 93, 73, { w: 1.25 }],
    ["Space", 94, 74, { w: 6.25 }], ["Fn", 96, 75, { w: 1.25 }], ["Ctrl", 98, 76, { w: 1.25 }],
    ["←", 99, 77, { x: 13 }], ["↓", 100, 78], ["→", 102, 79],
  ]),
];

export const S75_PRO_MODEL = defineModel({
  id: "aula-s75-pro",
  name: "AULA S75 Pro",
  layoutLabel: LAYOUT_75_80,
  deviceId: "0C45:800A",
  profileKey: "qzv:aula-s75-pro-config:v1",
  keys: S75_PRO_KEYS,
  modifiers: { leftShift: 73, rightShift: 84, leftCtrl: 91, rightCtrl: 98, leftAlt: 93, rightAlt: 95 },
  columns: 16.5,
  rows: 6.25,
  ledSlots: 80,
  nativeLighting: false,
  reference: keyboardReference("aula-s75-pro", 900, 341),
});

export const NOVA75_MODEL = defineModel({
  id: "aula-nova75",
  name: "AULA Nova75",
  layoutLabel: LAYOUT_75_80,
  deviceId: "0C45:800A",
  profileKey: "qzv:aula-nova75-config:v1",
  keys: NOVA75_KEYS,
  // The board has a single Alt.
  modifiers: { leftShift: 73, rightShift: 84, leftCtrl: 91, rightCtrl: 98, leftAlt: 93 },
  columns: 16,
  rows: 6.25,
  ledSlots: 80,
  nativeLighting: false,
  reference: keyboardReference("aula-nova75", 900, 352),
});
