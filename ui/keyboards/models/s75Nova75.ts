import { NOVA75_KEY_ORDER, S75_PRO_DEVICE, S75_PRO_KEY_ORDER } from "../keyboardFacts";
import { LAYOUT_75_80 } from "./f75";
import { defineModel, deviceIdOf, keyboardReference, orderedKeyRows } from "./layout";
import type { KeyboardKey } from "./types";

// Both boards take one slot per key in list order (slot = index), and a key's id is the board's
// own key number, which every RGB packet carries next to the key's colour: the n-th key listed
// takes the n-th id of the board's key order.
export const S75_PRO_KEYS: readonly KeyboardKey[] = orderedKeyRows(S75_PRO_KEY_ORDER, [
  [0, [
    ["Esc"], ["F1", { x: 1.25 }], ["F2"], ["F3"], ["F4"], ["F5", { x: 5.5 }], ["F6"], ["F7"], ["F8"],
    ["F9", { x: 9.75 }], ["F10"], ["F11"], ["F12"], ["Del", { x: 14 }],
  ]],
  [1.25, [
    ["`"], ["1"], ["2"], ["3"], ["4"], ["5"], ["6"], ["7"], ["8"], ["9"], ["0"], ["-"], ["="], ["Back", { w: 2 }],
    ["Home", { x: 15.5 }],
  ]],
  [2.25, [
    ["Tab", { w: 1.5 }], ["Q"], ["W"], ["E"], ["R"], ["T"], ["Y"], ["U"], ["I"], ["O"], ["P"], ["["], ["]"],
    ["\\", { w: 1.5 }], ["End", { x: 15.5 }],
  ]],
  [3.25, [
    ["Caps", { w: 1.75 }], ["A"], ["S"], ["D"], ["F"], ["G"], ["H"], ["J"], ["K"], ["L"], [";"], ["'"],
    ["Enter", { w: 2.25 }],
  ]],
  [4.25, [
    ["Shift", { w: 2.25 }], ["Z"], ["X"], ["C"], ["V"], ["B"], ["N"], ["M"], [","], ["."], ["/"],
    ["Shift", { w: 1.75 }], ["↑", { x: 14.5 }],
  ]],
  [5.25, [
    ["Ctrl", { w: 1.25 }], ["Win", { w: 1.25 }], ["Alt", { w: 1.25 }], ["Space", { w: 6.25 }], ["Alt"], ["Fn"],
    ["Ctrl"], ["←", { x: 13.5 }], ["↓"], ["→"],
  ]],
]);

export const NOVA75_KEYS: readonly KeyboardKey[] = orderedKeyRows(NOVA75_KEY_ORDER, [
  [0, [
    ["Esc"], ["F1", { x: 1.25 }], ["F2"], ["F3"], ["F4"], ["F5", { x: 5.5 }], ["F6"], ["F7"], ["F8"],
    ["F9", { x: 9.75 }], ["F10"], ["F11"], ["F12"],
  ]],
  [1.25, [
    ["`"], ["1"], ["2"], ["3"], ["4"], ["5"], ["6"], ["7"], ["8"], ["9"], ["0"], ["-"], ["="], ["Back", { w: 2 }],
    ["Del"],
  ]],
  [2.25, [
    ["Tab", { w: 1.5 }], ["Q"], ["W"], ["E"], ["R"], ["T"], ["Y"], ["U"], ["I"], ["O"], ["P"], ["["], ["]"],
    ["\\", { w: 1.5 }], ["PgUp"],
  ]],
  [3.25, [
    ["Caps", { w: 1.75 }], ["A"], ["S"], ["D"], ["F"], ["G"], ["H"], ["J"], ["K"], ["L"], [";"], ["'"],
    ["Enter", { w: 2.25 }], ["PgDn"],
  ]],
  [4.25, [
    ["Shift", { w: 2.25 }], ["Z"], ["X"], ["C"], ["V"], ["B"], ["N"], ["M"], [","], ["."], ["/"],
    ["Shift", { w: 1.75 }], ["↑"], ["End"],
  ]],
  [5.25, [
    ["Ctrl", { w: 1.25 }], ["Win", { w: 1.25 }], ["Alt", { w: 1.25 }], ["Space", { w: 6.25 }], ["Fn", { w: 1.25 }],
    ["Ctrl", { w: 1.25 }], ["←", { x: 13 }], ["↓"], ["→"],
  ]],
]);

export const S75_PRO_MODEL = defineModel({
  id: "aula-s75-pro",
  name: "AULA S75 Pro",
  layoutLabel: LAYOUT_75_80,
  deviceId: deviceIdOf(S75_PRO_DEVICE),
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
  deviceId: deviceIdOf(S75_PRO_DEVICE),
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
