import { K1_DEVICE } from "../keyboardFacts";
import { defineModel, deviceIdOf, keyboardReference } from "./layout";
import type { KeyboardKey } from "./types";

// The K1's layout is measured in pixels of a 44-pixel key grid. Its LED matrix is read column by
// column, six slots per column, 126 slots in all; a key's id is its slot + 1.
const GRID = 44;

type PixelKeySpec = readonly [label: string, slot: number, xPx: number, wPx?: number];

const PIXEL_ROWS: readonly (readonly [yPx: number, keys: readonly PixelKeySpec[]])[] = [
  [0, [
    ["Esc", 0, 0], ["F1", 12, 91], ["F2", 18, 136], ["F3", 24, 182], ["F4", 30, 228], ["F5", 36, 296], ["F6", 42, 342],
    ["F7", 48, 387], ["F8", 54, 432], ["F9", 60, 500], ["F10", 66, 547], ["F11", 72, 592], ["F12", 78, 638],
  ]],
  [57, [
    ["`", 1, 0], ["1", 7, 45], ["2", 13, 91], ["3", 19, 137], ["4", 25, 183], ["5", 31, 228], ["6", 37, 273],
    ["7", 43, 319], ["8", 49, 364], ["9", 55, 410], ["0", 61, 455], ["-", 67, 501], ["=", 73, 546],
    ["Back", 79, 592, 88], ["Del", 91, 683],
  ]],
  [102, [
    ["Tab", 2, 0, 66], ["Q", 8, 68], ["W", 14, 113], ["E", 20, 159], ["R", 26, 205], ["T", 32, 251], ["Y", 38, 296],
    ["U", 44, 341], ["I", 50, 386], ["O", 56, 432], ["P", 62, 478], ["[", 68, 524], ["]", 74, 570],
    ["\\", 80, 615, 66], ["PgUp", 92, 683],
  ]],
  [148, [
    ["Caps", 3, 0, 77], ["A", 9, 80], ["S", 15, 125], ["D", 21, 170], ["F", 27, 216], ["G", 33, 261], ["H", 39, 307],
    ["J", 45, 353], ["K", 51, 398], ["L", 57, 443], [";", 63, 489], ["'", 69, 535], ["Enter", 81, 581, 99],
    ["PgDn", 93, 683],
  ]],
  [193, [
    ["Shift", 4, 0, 88], ["Z", 16, 92], ["X", 22, 138], ["C", 28, 184], ["V", 34, 230], ["B", 40, 275], ["N", 46, 320],
    ["M", 52, 366], [",", 58, 412], [".", 64, 457], ["/", 70, 503], ["Shift", 82, 548, 88],
  ]],
  [192, [["↑", 88, 637]]],
  [239, [
    ["Ctrl", 5, 0, 55], ["Win", 11, 58, 55], ["Alt", 17, 114, 55], ["Space", 35, 171, 286], ["Alt", 53, 456, 55],
    ["Fn", 59, 513, 55], ["←", 83, 591], ["↓", 89, 637], ["→", 95, 683],
  ]],
];

// In slot order, the order in which the board takes its colours.
export const K1_KEYS: readonly KeyboardKey[] = PIXEL_ROWS.flatMap(([yPx, keys]) =>
  keys.map(([label, slot, xPx, wPx = GRID]) => ({
    id: slot + 1,
    label,
    x: xPx / GRID,
    y: yPx / GRID,
    width: wPx / GRID,
    slot,
  })),
).sort((a, b) => a.slot - b.slot);

export const K1_MODEL = defineModel({
  id: "gravastar-k1",
  name: "GravaStar Mercury K1",
  layoutLabel: "Layout 75% · 79 phím",
  deviceId: deviceIdOf(K1_DEVICE),
  profileKey: "qzv:gravastar-k1-config:v1",
  keys: K1_KEYS,
  // The board has no right Ctrl.
  modifiers: { leftShift: 5, rightShift: 83, leftCtrl: 6, leftAlt: 18, rightAlt: 54 },
  columns: 727 / GRID,
  rows: 283 / GRID,
  ledSlots: 126,
  nativeLighting: false,
  reference: keyboardReference("gravastar-k1", 900, 350),
});
