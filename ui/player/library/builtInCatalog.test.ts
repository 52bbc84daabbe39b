// @vitest-environment node
import { readFileSync, statSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { gifFitsModel, parseCatalog } from "./catalog";
import { matchesSearch } from "./search";

const gifFolder = fileURLToPath(new URL("../../../public/keyboard-config/gifs/", import.meta.url));
const items = parseCatalog(JSON.parse(readFileSync(`${gifFolder}catalog.json`, "utf8")));

describe("the built-in catalogue", () => {
  it("parses, and every item's bytes are its GIF89a file's size", () => {
    expect(items).toHaveLength(37);
    for (const item of items) {
      expect(statSync(`${gifFolder}${item.filename}`).size, item.filename).toBe(item.bytes);
      expect(readFileSync(`${gifFolder}${item.filename}`).subarray(0, 6).toString("latin1")).toBe("GIF89a");
    }
  });

  it.each<[string, number]>([
    ["win60he", 14],
    ["win60-se", 14],
    ["mad60-he", 14],
    ["mad60-he-v2", 14],
    ["mad60-v2-newstar", 14],
    ["hero68-he", 7],
    ["win68-he", 7],
    ["aula-f75", 8],
    ["aula-s75-pro", 11],
    ["gravastar-k1", 3],
    ["aula-nova75", 0],
  ])("offers %s %i GIFs", (model, count) => {
    expect(items.filter((item) => gifFitsModel(item, model))).toHaveLength(count);
  });

  it("finds what its search facts say", () => {
    expect(matchesSearch(items, "ecg s75").map((item) => item.filename)).toEqual(["AULA_S75_PRO_16_Heartbeat_ECG_V4.gif"]);
    const ecgTitled = items.filter((item) => item.title === "Nhịp tim ECG");
    expect(ecgTitled.length).toBeGreaterThan(0);
    expect(matchesSearch(items, "nhip tim")).toEqual(expect.arrayContaining(ecgTitled));
  });
});
