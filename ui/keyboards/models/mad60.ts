import { MAD60_DEVICE, MAD60_RGB_DEVICE, MAD60_V2_DEVICE } from "../keyboardFacts";
import { defineModel, deviceIdOf, keyboardReference, keyRow } from "./layout";
import type { KeyboardKey } from "./types";
import { LAYOUT_60_61 } from "./win60";

// The WIN60 layout on the MAD60 HE's LED matrix of 5 rows x 14 columns: id = slot = 14 x row +
// matrix column. Nine matrix positions have no key, so the frame has 70 slots for 61 keys.
export const MAD60_KEYS: readonly KeyboardKey[] = [
  ...keyRow(0, [
    ["Esc", 0, 0], ["1", 1, 1], ["2", 2, 2], ["3", 3, 3], ["4", 4, 4], ["5", 5, 5], ["6", 6, 6],
    ["7", 7, 7], ["8", 8, 8], ["9", 9, 9], ["0", 10, 10], ["-", 11, 11], ["=", 12, 12], ["Back", 13, 13, { w: 2 }],
  ]),
  ...keyRow(1, [
    ["Tab", 14, 14, { w: 1.5 }], ["Q", 15, 15], ["W", 16, 16], ["E", 17, 17], ["R", 18, 18], ["T", 19, 19], ["Y", 20, 20],
    ["U", 21, 21], ["I", 22, 22], ["O", 23, 23], ["P", 24, 24], ["[", 25, 25], ["]", 26, 26], ["\\", 27, 27, { w: 1.5 }],
  ]),
  ...keyRow(2, [
    ["Caps", 28, 28, { w: 1.75 }], ["A", 29, 29], ["S", 30, 30], ["D", 31, 31], ["F", 32, 32], ["G", 33, 33], ["H", 34, 34],
    ["J", 35, 35], ["K", 36, 36], ["L", 37, 37], [";", 38, 38], ["'", 39, 39], ["Enter", 41, 41, { w: 2.25 }],
  ]),
  ...keyRow(3, [
    ["Shift", 42, 42, { w: 2.25 }], ["Z", 44, 44], ["X", 45, 45], ["C", 46, 46], ["V", 47, 47], ["B", 48, 48], ["N", 49, 49],
    ["M", 50, 50], [",", 51, 51], [".", 52, 52], ["/", 53, 53], ["Shift", 55, 55, { w: 2.75 }],
  ]),
  ...keyRow(4, [
    ["Ctrl", 56, 56, { w: 1.25 }], ["Win", 57, 57, { w: 1.25 }], ["Alt", 58, 58, { w: 1.25 }],
    ["Space", 62, 62, { w: 6.25 }], ["Alt", 66, 66, { w: 1.25 }], ["Menu", 67, 67, { w: 1.25 }],
    ["Ctrl", 68, 68, { w: 1.25 }], ["Fn", 69, 69, { w: 1.25 }],
  ]),
];

export const MAD60_V2_REFERENCE = keyboardReference("mad60-he-v2", 900, 300);

const MAD60_REFERENCE = keyboardReference("mad60-he", 900, 300);

const MAD60_FIELDS = {
  layoutLabel: LAYOUT_60_61,
  keys: MAD60_KEYS,
  modifiers: { leftShift: 42, rightShift: 55, leftCtrl: 56, rightCtrl: 68, leftAlt: 58, rightAlt: 66 },
  columns: 15,
  rows: 5,
  ledSlots: 70,
  nativeLighting: false,
} as const;

export const MAD60_V2_MODEL = defineModel({
  ...MAD60_FIELDS,
  id: "mad60-he-v2",
  name: "MADLIONS MAD60 HE V2",
  deviceId: deviceIdOf(MAD60_V2_DEVICE),
  profileKey: "qzv:mad60-he-v2-config:v1",
  reference: MAD60_V2_REFERENCE,
});

// Two editions of the first MAD60 HE: one model id, separate settings per product id.
export const MAD60_MODEL = defineModel({
  ...MAD60_FIELDS,
  id: "mad60-he",
  name: "MADLIONS MAD60 HE thường",
  deviceId: deviceIdOf(MAD60_DEVICE),
  profileKey: "qzv:mad60-he-config:v1",
  reference: MAD60_REFERENCE,
});

export const MAD60_RGB_MODEL = defineModel({
  ...MAD60_FIELDS,
  id: "mad60-he",
  name: "MADLIONS MAD60 HE RGB",
  deviceId: deviceIdOf(MAD60_RGB_DEVICE),
  profileKey: "qzv:mad60-he-1054-config:v1",
  reference: MAD60_REFERENCE,
});
