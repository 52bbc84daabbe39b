import { describe, expect, it } from "vitest";
import tables from "./keyTables.fixture.json";
import * as models from "./index";
import type { KeyboardKey, KeyboardModel } from "./index";

// Every model's full key list (label, id, LED slot and position, in list order) against the
// layout tables, written down once apart from this code, so that a moved key or two swapped
// slots cannot go unnoticed.
type TableKey = Pick<KeyboardKey, "label" | "id" | "slot" | "x" | "y" | "width">;
const TABLES: Readonly<Record<string, readonly TableKey[]>> = tables;

// The published widths of the scaled HERO68 bottom row have four decimals.
const POSITION_TOLERANCE = 0.001;

const MODEL_TABLES: readonly (readonly [string, string, KeyboardModel])[] = [
  ["WIN60_MODEL", "WIN60", models.WIN60_MODEL],
  ["WIN60_SE_MODEL", "WIN60 sequential", models.WIN60_SE_MODEL],
  ["NEWSTAR_MODEL", "WIN60 sequential", models.NEWSTAR_MODEL],
  ["NEWSTAR_3256_MODEL", "WIN60 sequential", models.NEWSTAR_3256_MODEL],
  ["F75_MODEL", "F75", models.F75_MODEL],
  ["S75_PRO_MODEL", "S75 Pro", models.S75_PRO_MODEL],
  ["NOVA75_MODEL", "Nova75", models.NOVA75_MODEL],
  ["MAD60_MODEL", "MAD60", models.MAD60_MODEL],
  ["MAD60_RGB_MODEL", "MAD60", models.MAD60_RGB_MODEL],
  ["MAD60_V2_MODEL", "MAD60", models.MAD60_V2_MODEL],
  ["HERO68_MODEL", "HERO68", models.HERO68_MODEL],
  ["WIN68_MODEL", "WIN68", models.WIN68_MODEL],
  ["K1_MODEL", "K1", models.K1_MODEL],
];

const identity = ({ label, id, slot }: TableKey) => ({ label, id, slot });

describe("key tables", () => {
  it("covers every model", () => {
    expect(MODEL_TABLES.map(([name]) => name).sort()).toEqual(Object.keys(models.keyboardModels));
  });

  it.each(MODEL_TABLES)("%s has the %s table's keys, slots and positions", (_, table, model) => {
    const expected = TABLES[table] ?? [];
    expect(expected.length).toBeGreaterThan(0);
    expect(model.keys.map(identity)).toEqual(expected.map(identity));
    const misplaced = model.keys.filter((key, index) => {
      const want = expected[index];
      return (
        !want ||
        Math.abs(key.x - want.x) > POSITION_TOLERANCE ||
        Math.abs(key.y - want.y) > POSITION_TOLERANCE ||
        Math.abs(key.width - want.width) > POSITION_TOLERANCE
      );
    });
    expect(misplaced.map((key) => `${key.label} ${key.id}: ${key.x}, ${key.y}, w ${key.width}`)).toEqual([]);
    expect(model.mapping).toEqual(Object.fromEntries(expected.map((key) => [key.id, key.slot])));
  });
});
