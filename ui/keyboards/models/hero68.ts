import { HERO68_DEVICE, HERO68_KEY_ORDER, WIN60_HE_DEVICE } from "../keyboardFacts";
import {
  defineModel,
  deviceIdOf,
  fittedKeyRow,
  inKeyOrder,
  keyboardReference,
  type KeySpec,
  type ModifierKeys,
} from "./layout";
import type { KeyboardKey } from "./types";

// 65% layout with 68 keys, each row 16 units wide: the bottom row is nominally 16.5 units, so its
// keys are narrowed by 32/33. Keys are listed in the HERO68 HE's frame order (one slot per key):
// the n-th key takes slot n and the n-th id of the HERO68 HE's key order, its own key numbers.
// Each key gives its label, its slot in the 132-slot WIN60 HE frame that the WIN68 HE uses, and
// its nominal width.
type DualKeySpec = readonly [label: string, win68Slot: number, w?: number];

const ROWS: readonly (readonly DualKeySpec[])[] = [
  [
    ["Esc", 22], ["1", 23], ["2", 24], ["3", 25], ["4", 26], ["5", 27],
    ["6", 28], ["7", 29], ["8", 30], ["9", 31], ["0", 32], ["-", 33],
    ["=", 34], ["Back", 36, 2], ["Ins", 38],
  ],
  [
    ["Tab", 44, 1.5], ["Q", 45], ["W", 46], ["E", 47], ["R", 48],
    ["T", 49], ["Y", 50], ["U", 51], ["I", 52], ["O", 53], ["P", 54],
    ["[", 55], ["]", 56], ["\\", 58, 1.5], ["Del", 60],
  ],
  [
    ["Caps", 66, 1.75], ["A", 68], ["S", 69], ["D", 70], ["F", 71],
    ["G", 72], ["H", 73], ["J", 74], ["K", 75], ["L", 76], [";", 77],
    ["'", 78], ["Enter", 80, 2.25], ["PgUp", 82],
  ],
  [
    ["Shift", 88, 2.25], ["Z", 90], ["X", 91], ["C", 92], ["V", 93],
    ["B", 94], ["N", 95], ["M", 96], [",", 97], [".", 98], ["/", 99],
    ["Shift", 101, 1.75], ["↑", 103], ["PgDn", 104],
  ],
  [
    ["Ctrl", 110, 1.25], ["Win", 111, 1.25], ["Alt", 112, 1.25], ["Space", 116, 6.25],
    ["Alt", 119, 1.25], ["Fn", 121], ["Ctrl", 122, 1.25], ["←", 124],
    ["↓", 125], ["→", 126],
  ],
];

function keys(slotOf: (key: { readonly slot: number; readonly spec: DualKeySpec }) => number): KeyboardKey[] {
  return inKeyOrder(HERO68_KEY_ORDER, ROWS).flatMap((row, y) =>
    fittedKeyRow(
      y,
      16,
      row.map((key): KeySpec => {
        const [label, , w] = key.spec;
        return w === undefined ? [label, key.id, slotOf(key)] : [label, key.id, slotOf(key), { w }];
      }),
    ),
  );
}

export const HERO68_KEYS: readonly KeyboardKey[] = keys(({ slot }) => slot);
export const WIN68_KEYS: readonly KeyboardKey[] = keys(({ spec: [, win68Slot] }) => win68Slot);

const HERO68_MODIFIERS: ModifierKeys = {
  leftShift: 55, rightShift: 66, leftCtrl: 67, rightCtrl: 73, leftAlt: 69, rightAlt: 71,
};

const LAYOUT_65_68 = "Layout 65% · 68 phím";

const HERO68_REFERENCE = keyboardReference("hero68-he", 900, 281);

export const HERO68_MODEL = defineModel({
  id: "hero68-he",
  name: "AULA HERO68 HE",
  layoutLabel: LAYOUT_65_68,
  deviceId: deviceIdOf(HERO68_DEVICE),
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
  deviceId: deviceIdOf(WIN60_HE_DEVICE),
  profileKey: "qzv:win68-he-config:v1",
  keys: WIN68_KEYS,
  modifiers: HERO68_MODIFIERS,
  columns: 16,
  rows: 5,
  ledSlots: 132,
  nativeLighting: false,
  reference: HERO68_REFERENCE,
});
