import { defineModel, fittedKeyRow, keyboardReference, type KeySpec, type ModifierKeys } from "./layout";
import type { KeyboardKey } from "./types";

// 65% layout with 68 keys, each row 16 units wide: the bottom row is nominally 16.5 units, so its
// keys are narrowed by 32/33. Ids are the HERO68 HE's own key numbers. Rows are given as label,
// id and the slot in the HERO68 HE frame (one slot per key, list order), then the slot in the
// 132-slot WIN60 HE frame that the WIN68 HE uses, then nominal widths.
type DualKeySpec = readonly [label: string, id: number, heroSlot: number, win68Slot: number, w?: number];

const ROWS: readonly (readonly DualKeySpec[])[] = [
  [
    ["Esc", 1, 0, 22], ["1", 15, 1, 23], ["2", 16, 2, 24], ["3", 17, 3, 25], ["4", 18, 4, 26], ["5", 19, 5, 27],
    ["6", 20, 6, 28], ["7", 21, 7, 29], ["8", 22, 8, 30], ["9", 23, 9, 31], ["0", 24, 10, 32], ["-", 25, 11, 33],
    ["=", 26, 12, 34], ["Back", 27, 13, 36, 2], ["Ins", 98, 14, 38],
  ],
  [
    ["Tab", 28, 15, 44, 1.5], ["Q", 29, 16, 45], ["W", 30, 17, 46], ["E", 31, 18, 47], ["R", 32, 19, 48],
    ["T", 33, 20, 49], ["Y", 34, 21, 50], ["U", 35, 22, 51], ["I", 36, 23, 52], ["O", 37, 24, 53], ["P", 38, 25, 54],
    ["[", 39, 26, 55], ["]", 40, 27, 56], ["\\", 41, 28, 58, 1.5], ["Del", 99, 29, 60],
  ],
  [
    ["Caps", 42, 30, 66, 1.75], ["A", 43, 31, 68], ["S", 44, 32, 69], ["D", 45, 33, 70], ["F", 46, 34, 71],
    ["G", 47, 35, 72], ["H", 48, 36, 73], ["J", 49, 37, 74], ["K", 50, 38, 75], ["L", 51, 39, 76], [";", 52, 40, 77],
    ["'", 53, 41, 78], ["Enter", 54, 42, 80, 2.25], ["PgUp", 102, 43, 82],
  ],
  [
    ["Shift", 55, 44, 88, 2.25], ["Z", 56, 45, 90], ["X", 57, 46, 91], ["C", 58, 47, 92], ["V", 59, 48, 93],
    ["B", 60, 49, 94], ["N", 61, 50, 95], ["M", 62, 51, 96], [",", 63, 52, 97], [".", 64, 53, 98], ["/", 65, 54, 99],
    ["Shift", 66, 55, 101, 1.75], ["↑", 74, 56, 103], ["PgDn", 103, 57, 104],
  ],
  [
    ["Ctrl", 67, 58, 110, 1.25], ["Win", 68, 59, 111, 1.25], ["Alt", 69, 60, 112, 1.25], ["Space", 70, 61, 116, 6.25],
    ["Alt", 71, 62, 119, 1.25], ["Fn", 72, 63, 121], ["Ctrl", 73, 64, 122, 1.25], ["←", 76, 65, 124],
    ["↓", 75, 66, 125], ["→", 77, 67, 126],
  ],
];

function keys(slotOf: (spec: DualKeySpec) => number): KeyboardKey[] {
  return ROWS.flatMap((row, y) =>
    fittedKeyRow(
      y,
      16,
      row.map((spec): KeySpec => {
        const [label, id, , , w] = spec;
        return w === undefined ? [label, id, slotOf(spec)] : [label, id, slotOf(spec), { w }];
      }),
    ),
  );
}

export const HERO68_KEYS: readonly KeyboardKey[] = keys(([, , heroSlot]) => heroSlot);
export const WIN68_KEYS: readonly KeyboardKey[] = keys(([, , , win68Slot]) => win68Slot);

const HERO68_MODIFIERS: ModifierKeys = {
  leftShift: 55, rightShift: 66, leftCtrl: 67, rightCtrl: 73, leftAlt: 69, rightAlt: 71,
};

const LAYOUT_65_68 = "Layout 65% · 68 phím";

const HERO68_REFERENCE = keyboardReference("hero68-he", 900, 281);

export const HERO68_MODEL = defineModel({
  id: "hero68-he",
  name: "AULA HERO68 HE",
  layoutLabel: LAYOUT_65_68,
  deviceId: "372E:103E",
  profileKey: "qzv:hero68-he-config:v1",
  keys: HERO68_KEYS,
  modifiers: HERO68_MODIFIERS,
  columns: 16,
  rows: 5,
  ledSlots: 68,
  nativeLighting: false,
  reference: HERO68_REFERENCE,
});

// The WIN68 HE speaks the WIN60 HE protocol, so its keys sit in that board's 132-slot frame.
export const WIN68_MODEL = defineModel({
  id: "win68-he",
  name: "AULA WIN68 HE",
  layoutLabel: LAYOUT_65_68,
  deviceId: "2E3C:C365",
  profileKey: "qzv:win68-he-config:v1",
  keys: WIN68_KEYS,
  modifiers: HERO68_MODIFIERS,
  columns: 16,
  rows: 5,
  ledSlots: 132,
  nativeLighting: false,
  reference: HERO68_REFERENCE,
});
