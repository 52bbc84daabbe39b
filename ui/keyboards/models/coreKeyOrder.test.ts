import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { HERO68_MODEL, NOVA75_MODEL, S75_PRO_MODEL, type KeyboardModel } from "./index";

const CORE_PROFILES = resolve(dirname(fileURLToPath(import.meta.url)), "../../../src/hid-profiles");

// The core checks every RGB packet of these boards against its own copy of their key orders, so
// the two copies must stay the same.
function coreTable(file: string, name: string): number[] {
  const source = readFileSync(resolve(CORE_PROFILES, file), "utf8");
  const body = new RegExp(`\\b${name}\\s*\\{([^}]*)\\}`).exec(source)?.[1];
  if (body === undefined) throw new Error(`${name} not found in ${file}`);
  return body
    .split(",")
    .map((item) => item.trim())
    .filter((item) => item !== "")
    .map((item) => {
      if (!/^\d+$/.test(item)) throw new Error(`${name} in ${file}: unexpected item ${item}`);
      return Number(item);
    });
}

const idsBySlot = (model: KeyboardModel) => [...model.keys].sort((a, b) => a.slot - b.slot).map((key) => key.id);

describe("key orders shared with the core", () => {
  it.each([
    ["S75 Pro", "rules_s75_nova.cpp", "kS75ProKeyOrder", S75_PRO_MODEL],
    ["Nova75", "rules_s75_nova.cpp", "kNova75KeyOrder", NOVA75_MODEL],
    ["HERO68 HE", "rules_hero68he.cpp", "kHero68KeyIds", HERO68_MODEL],
  ] as const)("%s: key ids in slot order match the core's %s %s", (_, file, name, model) => {
    const core = coreTable(file, name);
    expect(core).toHaveLength(model.ledSlots);
    expect(idsBySlot(model)).toEqual(core);
  });
});
