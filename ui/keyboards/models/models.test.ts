import { describe, expect, it } from "vitest";
import * as models from "./index";
import { keyboardModels, type KeyboardKey, type KeyboardModel } from "./index";

// The K1 is measured in pixels of a 44-pixel grid and its Space bar runs one pixel into the right
// Alt; a real overlap in a unit-grid layout is at least a quarter unit.
const OVERLAP_TOLERANCE = 2 / 44;

const L60 = "Layout 60% · 61 phím";
const L75 = "Layout 75% · 80 phím";
const L65 = "Layout 65% · 68 phím";

// export name, model, id, name, layout label, device id, profile key, key count, columns, rows,
// LED slots, native lighting
const RECORDS: readonly ([string, KeyboardModel, string, string, string, string, string, number, number, number, number, boolean])[] = [
  ["WIN60_MODEL", models.WIN60_MODEL, "win60he", "AULA WIN60 HE", L60, "2E3C:C365", "qzv:win60he-config:v1", 61, 15, 5, 132, true],
  ["WIN60_SE_MODEL", models.WIN60_SE_MODEL, "win60-se", "AULA WIN60 SE", L60, "38A6:291A", "qzv:win60-se-config:v1", 61, 15, 5, 61, false],
  ["F75_MODEL", models.F75_MODEL, "aula-f75", "AULA F75", L75, "258A:010C", "qzv:aula-f75-config:v1", 80, 16.5, 6.25, 122, false],
  ["S75_PRO_MODEL", models.S75_PRO_MODEL, "aula-s75-pro", "AULA S75 Pro", L75, "0C45:800A", "qzv:aula-s75-pro-config:v1", 80, 16.5, 6.25, 80, false],
  ["NOVA75_MODEL", models.NOVA75_MODEL, "aula-nova75", "AULA Nova75", L75, "0C45:800A", "qzv:aula-nova75-config:v1", 80, 16, 6.25, 80, false],
  ["MAD60_V2_MODEL", models.MAD60_V2_MODEL, "mad60-he-v2", "MADLIONS MAD60 HE V2", L60, "373B:1120", "qzv:mad60-he-v2-config:v1", 61, 15, 5, 70, false],
  ["MAD60_MODEL", models.MAD60_MODEL, "mad60-he", "MADLIONS MAD60 HE thường", L60, "373B:105D", "qzv:mad60-he-config:v1", 61, 15, 5, 70, false],
  ["MAD60_RGB_MODEL", models.MAD60_RGB_MODEL, "mad60-he", "MADLIONS MAD60 HE RGB", L60, "373B:1054", "qzv:mad60-he-1054-config:v1", 61, 15, 5, 70, false],
  ["HERO68_MODEL", models.HERO68_MODEL, "hero68-he", "AULA HERO68 HE", L65, "372E:103E", "qzv:hero68-he-config:v1", 68, 16, 5, 68, false],
  ["WIN68_MODEL", models.WIN68_MODEL, "win68-he", "AULA WIN68 HE", L65, "2E3C:C365", "qzv:win68-he-config:v1", 68, 16, 5, 132, false],
  ["K1_MODEL", models.K1_MODEL, "gravastar-k1", "GravaStar Mercury K1", "Layout 75% · 79 phím", "258A:0294", "qzv:gravastar-k1-config:v1", 79, 727 / 44, 283 / 44, 126, false],
  ["NEWSTAR_MODEL", models.NEWSTAR_MODEL, "mad60-v2-newstar", "MAD 60 V2 (New Star)", L60, "28E9:32BD", "qzv:mad60-v2-newstar-config:v1", 61, 15, 5, 61, false],
  ["NEWSTAR_3256_MODEL", models.NEWSTAR_3256_MODEL, "mad60-v2-newstar", "MAD 60 V2 (New Star · 3256)", L60, "28E9:3256", "qzv:mad60-v2-newstar-3256-config:v1", 61, 15, 5, 61, false],
];

const MODELS = RECORDS.map(([exportName, model]) => [exportName, model] as const);

describe("model records", () => {
  it.each(RECORDS)(
    "%s has its identity, texts and frame size",
    (_, model, id, name, layoutLabel, deviceId, profileKey, keyCount, columns, rows, ledSlots, nativeLighting) => {
      expect(model).toMatchObject({ id, name, layoutLabel, deviceId, profileKey, columns, rows, ledSlots, nativeLighting });
      expect(model.keys).toHaveLength(keyCount);
    },
  );

  it.each([
    ["win60he", 900, 300, [models.WIN60_MODEL, models.WIN60_SE_MODEL]],
    ["aula-f75", 900, 341, [models.F75_MODEL]],
    ["aula-s75-pro", 900, 341, [models.S75_PRO_MODEL]],
    ["aula-nova75", 900, 352, [models.NOVA75_MODEL]],
    ["mad60-he-v2", 900, 300, [models.MAD60_V2_MODEL, models.NEWSTAR_MODEL, models.NEWSTAR_3256_MODEL]],
    ["mad60-he", 900, 300, [models.MAD60_MODEL, models.MAD60_RGB_MODEL]],
    ["hero68-he", 900, 281, [models.HERO68_MODEL, models.WIN68_MODEL]],
    ["gravastar-k1", 900, 350, [models.K1_MODEL]],
  ] as const)("reference %s, %ix%i", (stem, width, height, sharing) => {
    for (const model of sharing) {
      expect(model.reference).toEqual({
        width,
        height,
        png: `/keyboard-config/${stem}-grid-${width}x${height}.png`,
        prompt: `/keyboard-config/${stem}-ai-prompt.txt`,
      });
    }
  });

  it("lists the 13 records by export name in alphabetical order", () => {
    expect(Object.keys(keyboardModels)).toEqual([
      "F75_MODEL", "HERO68_MODEL", "K1_MODEL", "MAD60_MODEL", "MAD60_RGB_MODEL", "MAD60_V2_MODEL", "NEWSTAR_3256_MODEL",
      "NEWSTAR_MODEL", "NOVA75_MODEL", "S75_PRO_MODEL", "WIN60_MODEL", "WIN60_SE_MODEL", "WIN68_MODEL",
    ]);
    for (const [exportName, model] of MODELS) {
      expect(keyboardModels[exportName as keyof typeof keyboardModels]).toBe(model);
    }
  });

  it("tells every model apart by id and device id, and keeps each model's settings apart", () => {
    const all = Object.values(keyboardModels);
    expect(new Set(all.map((model) => `${model.id}:${model.deviceId}`)).size).toBe(13);
    expect(new Set(all.map((model) => model.profileKey)).size).toBe(13);
  });

  it("cannot be changed", () => {
    expect(Object.isFrozen(models.WIN60_MODEL)).toBe(true);
    expect(Object.isFrozen(models.WIN60_MODEL.keys)).toBe(true);
    expect(Object.isFrozen(models.WIN60_MODEL.keys[0])).toBe(true);
    expect(Object.isFrozen(models.WIN60_MODEL.mapping)).toBe(true);
    expect(Object.isFrozen(models.WIN60_MODEL.keyNames)).toBe(true);
    expect(Object.isFrozen(keyboardModels)).toBe(true);
  });
});

describe.each(MODELS)("%s key list", (_, model) => {
  it("has unique ids and slots, each slot inside the frame", () => {
    const ids = model.keys.map((key) => key.id);
    const slots = model.keys.map((key) => key.slot);
    expect(new Set(ids).size).toBe(ids.length);
    expect(new Set(slots).size).toBe(slots.length);
    for (const key of model.keys) {
      expect(Number.isInteger(key.id)).toBe(true);
      expect(Number.isInteger(key.slot)).toBe(true);
      expect(key.slot).toBeGreaterThanOrEqual(0);
      expect(key.slot).toBeLessThan(model.ledSlots);
    }
  });

  it("maps and names every key by id", () => {
    expect(Object.keys(model.mapping).map(Number).sort((a, b) => a - b)).toEqual(model.keys.map((key) => key.id).sort((a, b) => a - b));
    expect(Object.keys(model.keyNames)).toEqual(Object.keys(model.mapping));
    for (const key of model.keys) expect(model.mapping[key.id]).toBe(key.slot);
  });

  it("fills its columns x rows without overlapping keys", () => {
    const keys = model.keys;
    expect(Math.min(...keys.map((key) => key.x))).toBe(0);
    expect(Math.min(...keys.map((key) => key.y))).toBe(0);
    expect(Math.max(...keys.map((key) => key.x + key.width))).toBeCloseTo(model.columns, 9);
    expect(Math.max(...keys.map((key) => key.y + 1))).toBeCloseTo(model.rows, 9);
    const overlaps = (a: KeyboardKey, b: KeyboardKey) =>
      a.x < b.x + b.width - OVERLAP_TOLERANCE &&
      b.x < a.x + a.width - OVERLAP_TOLERANCE &&
      a.y < b.y + 1 - OVERLAP_TOLERANCE &&
      b.y < a.y + 1 - OVERLAP_TOLERANCE;
    for (const [i, a] of keys.entries()) {
      for (const b of keys.slice(i + 1)) expect(overlaps(a, b), `${a.label} ${a.id} / ${b.label} ${b.id}`).toBe(false);
    }
  });
});

describe("key names", () => {
  const win60Names = { 55: "Shift trái", 66: "Shift phải", 67: "Ctrl trái", 73: "Ctrl phải", 69: "Alt trái", 71: "Alt phải" };
  it.each([
    ["WIN60", models.WIN60_MODEL, win60Names],
    ["WIN60 SE", models.WIN60_SE_MODEL, win60Names],
    ["New Star", models.NEWSTAR_MODEL, win60Names],
    ["New Star 3256", models.NEWSTAR_3256_MODEL, win60Names],
    ["HERO68", models.HERO68_MODEL, win60Names],
    ["WIN68", models.WIN68_MODEL, win60Names],
    ["F75", models.F75_MODEL, { 5: "Shift trái", 71: "Shift phải", 18: "Alt trái", 54: "Alt phải" }],
    ["S75 Pro", models.S75_PRO_MODEL, { 73: "Shift trái", 84: "Shift phải", 91: "Ctrl trái", 98: "Ctrl phải", 93: "Alt trái", 95: "Alt phải" }],
    ["Nova75", models.NOVA75_MODEL, { 73: "Shift trái", 84: "Shift phải", 91: "Ctrl trái", 98: "Ctrl phải", 93: "Alt trái" }],
    ["MAD60", models.MAD60_MODEL, { 42: "Shift trái", 55: "Shift phải", 56: "Ctrl trái", 68: "Ctrl phải", 58: "Alt trái", 66: "Alt phải" }],
    ["MAD60 RGB", models.MAD60_RGB_MODEL, { 42: "Shift trái", 55: "Shift phải", 56: "Ctrl trái", 68: "Ctrl phải", 58: "Alt trái", 66: "Alt phải" }],
    ["MAD60 V2", models.MAD60_V2_MODEL, { 42: "Shift trái", 55: "Shift phải", 56: "Ctrl trái", 68: "Ctrl phải", 58: "Alt trái", 66: "Alt phải" }],
    ["K1", models.K1_MODEL, { 5: "Shift trái", 83: "Shift phải", 6: "Ctrl trái", 18: "Alt trái", 54: "Alt phải" }],
  ] as const)("%s: modifiers get their side, other keys their label", (_, model, modifiers) => {
    const expected = Object.fromEntries(
      model.keys.map((key) => [key.id, Object.hasOwn(modifiers, key.id) ? modifiers[key.id as keyof typeof modifiers] : key.label]),
    );
    expect(model.keyNames).toEqual(expected);
    // The named keys are the modifiers themselves, not keys that merely share an id number.
    for (const id of Object.keys(modifiers)) {
      expect(["Shift", "Ctrl", "Alt"]).toContain(model.keys.find((key) => key.id === Number(id))?.label);
    }
  });
});

const geometry = (keys: readonly KeyboardKey[]) => keys.map(({ label, x, y, width }) => ({ label, x, y, width }));

describe("shared and derived layouts", () => {
  it("gives the single-frame 60% boards the WIN60 keys with slot = list index", () => {
    const sequential = models.WIN60_MODEL.keys.map((key, index) => ({ ...key, slot: index }));
    for (const model of [models.WIN60_SE_MODEL, models.NEWSTAR_MODEL, models.NEWSTAR_3256_MODEL]) expect(model.keys).toEqual(sequential);
  });

  it("draws the MAD60 boards like the WIN60", () => {
    for (const model of [models.MAD60_MODEL, models.MAD60_RGB_MODEL, models.MAD60_V2_MODEL]) {
      expect(geometry(model.keys)).toEqual(geometry(models.WIN60_MODEL.keys));
    }
  });

  it("gives the WIN68 the HERO68 keys, ids and order", () => {
    const withoutSlot = (keys: readonly KeyboardKey[]) => keys.map(({ slot: _slot, ...key }) => key);
    expect(withoutSlot(models.WIN68_MODEL.keys)).toEqual(withoutSlot(models.HERO68_MODEL.keys));
  });

  it.each([
    ["S75 Pro", models.S75_PRO_MODEL],
    ["Nova75", models.NOVA75_MODEL],
    ["HERO68", models.HERO68_MODEL],
  ] as const)("puts the %s keys at slot = list index", (_, model) => {
    expect(model.keys.map((key) => key.slot)).toEqual(model.keys.map((_key, index) => index));
  });

  it.each([
    // WIN60 HE frame: matrix rows of 22, keys from the second matrix row on.
    ["WIN60", models.WIN60_MODEL, (key: KeyboardKey) => Math.floor(key.slot / 22) === key.y + 1],
    ["WIN68", models.WIN68_MODEL, (key: KeyboardKey) => Math.floor(key.slot / 22) === key.y + 1],
    // MAD60: id = slot = 14 x row + matrix column.
    ["MAD60", models.MAD60_MODEL, (key: KeyboardKey) => key.id === key.slot && Math.floor(key.slot / 14) === key.y],
    // Column-wise matrices, six slots per column; id = slot + 1.
    ["F75", models.F75_MODEL, (key: KeyboardKey) => key.id === key.slot + 1 && key.slot % 6 === Math.round(key.y)],
    ["K1", models.K1_MODEL, (key: KeyboardKey) => key.id === key.slot + 1 && key.slot % 6 === Math.round(key.y)],
  ] as const)("places the %s keys on their LED matrix rows", (_, model, rule) => {
    expect(model.keys.filter((key) => !rule(key)).map((key) => `${key.label} ${key.id}/${key.slot}`)).toEqual([]);
  });

  it("uses the MAD60 matrix columns with keys, row by row", () => {
    const columns = (row: number) => models.MAD60_MODEL.keys.filter((key) => key.y === row).map((key) => key.slot - 14 * row);
    const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i);
    expect(columns(0)).toEqual(range(0, 13));
    expect(columns(1)).toEqual(range(0, 13));
    expect(columns(2)).toEqual([...range(0, 11), 13]);
    expect(columns(3)).toEqual([0, ...range(2, 11), 13]);
    expect(columns(4)).toEqual([0, 1, 2, 6, 10, 11, 12, 13]);
  });

  it("orders the K1 keys by slot", () => {
    const slots = models.K1_MODEL.keys.map((key) => key.slot);
    expect(slots).toEqual([...slots].sort((a, b) => a - b));
  });

  it.each([
    ["WIN60", 70, models.WIN60_MODEL, { label: "Space", x: 3.75, y: 4, width: 6.25, slot: 116 }],
    ["WIN60", 104, models.WIN60_MODEL, { label: "Menu", x: 11.25, y: 4, width: 1.25, slot: 120 }],
    ["WIN60", 72, models.WIN60_MODEL, { label: "Fn", x: 13.75, y: 4, width: 1.25, slot: 122 }],
    ["WIN60", 54, models.WIN60_MODEL, { label: "Enter", x: 12.75, y: 2, width: 2.25, slot: 80 }],
    ["MAD60", 41, models.MAD60_MODEL, { label: "Enter", x: 12.75, y: 2, width: 2.25, slot: 41 }],
    ["F75", 37, models.F75_MODEL, { label: "F5", x: 6.25, y: 0, width: 1, slot: 36 }],
    ["F75", 86, models.F75_MODEL, { label: "Del", x: 15.5, y: 1.25, width: 1, slot: 85 }],
    ["F75", 89, models.F75_MODEL, { label: "End", x: 15.5, y: 4.25, width: 1, slot: 88 }],
    ["F75", 90, models.F75_MODEL, { label: "→", x: 15.5, y: 5.25, width: 1, slot: 89 }],
    ["S75_PRO", 119, models.S75_PRO_MODEL, { label: "Del", x: 14, y: 0, width: 1, slot: 13 }],
    ["S75_PRO", 95, models.S75_PRO_MODEL, { label: "Alt", x: 10, y: 5.25, width: 1, slot: 74 }],
    ["S75_PRO", 98, models.S75_PRO_MODEL, { label: "Ctrl", x: 12, y: 5.25, width: 1, slot: 76 }],
    ["NOVA75", 119, models.NOVA75_MODEL, { label: "Del", x: 15, y: 1.25, width: 1, slot: 27 }],
    ["NOVA75", 98, models.NOVA75_MODEL, { label: "Ctrl", x: 11.25, y: 5.25, width: 1.25, slot: 76 }],
    ["NOVA75", 102, models.NOVA75_MODEL, { label: "→", x: 15, y: 5.25, width: 1, slot: 79 }],
    ["HERO68", 98, models.HERO68_MODEL, { label: "Ins", x: 15, y: 0, width: 1, slot: 14 }],
    ["HERO68", 70, models.HERO68_MODEL, { label: "Space", x: (3.75 * 32) / 33, y: 4, width: (6.25 * 32) / 33, slot: 61 }],
    ["HERO68", 77, models.HERO68_MODEL, { label: "→", x: 15.5 * (32 / 33), y: 4, width: 32 / 33, slot: 67 }],
    ["WIN68", 72, models.WIN68_MODEL, { label: "Fn", x: 11.25 * (32 / 33), y: 4, width: 32 / 33, slot: 121 }],
    ["K1", 36, models.K1_MODEL, { label: "Space", x: 171 / 44, y: 239 / 44, width: 286 / 44, slot: 35 }],
    ["K1", 89, models.K1_MODEL, { label: "↑", x: 637 / 44, y: 192 / 44, width: 1, slot: 88 }],
    ["K1", 82, models.K1_MODEL, { label: "Enter", x: 581 / 44, y: 148 / 44, width: 99 / 44, slot: 81 }],
  ] as const)("%s key %i sits where the layout puts it", (_, id, model, expected) => {
    const key = model.keys.find((candidate) => candidate.id === id);
    expect(key?.label).toBe(expected.label);
    expect(key?.slot).toBe(expected.slot);
    expect(key?.x).toBeCloseTo(expected.x, 9);
    expect(key?.y).toBeCloseTo(expected.y, 9);
    expect(key?.width).toBeCloseTo(expected.width, 9);
  });
});
