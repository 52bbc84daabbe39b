import { describe, expect, it } from "vitest";
import { catalogGifUrl, catalogSelectionKey, gifFitsModel, parseCatalog, parseGifModels } from "./catalog";

const item = (fields: Record<string, unknown> = {}) => ({
  filename: "cau-vong.gif",
  title: "Cầu vồng",
  description: "Dải cầu vồng chạy ngang bàn phím.",
  tags: ["win60", "cầu vồng"],
  width: 150,
  height: 50,
  bytes: 1234,
  ...fields,
});
const catalog = (...items: unknown[]) => ({ version: 1, items });

const INVALID_CATALOG = "Danh sách GIF không hợp lệ.";
const INVALID_ITEM = "Danh sách chứa GIF không hợp lệ.";
const INVALID_MODELS = "Mẫu bàn phím của GIF không hợp lệ.";

describe("parseCatalog", () => {
  it("keeps exactly the eight fields, fills in the default models and keeps the order", () => {
    const parsed = parseCatalog(
      catalog(item({ extra: "dropped", filename: "b.gif" }), item({ filename: "a.gif", models: ["aula-f75", "hero68-he"] })),
    );
    expect(parsed).toEqual([
      { ...item({ filename: "b.gif" }), models: ["win60he"] },
      { ...item({ filename: "a.gif" }), models: ["aula-f75", "hero68-he"] },
    ]);
    expect(parseCatalog(catalog())).toEqual([]);
    // Empty description and tags are allowed; limits are inclusive.
    expect(() =>
      parseCatalog(
        catalog(
          item({
            description: "",
            tags: [],
            title: "t".repeat(100),
            filename: `${"a".repeat(251)}.gif`,
            width: 4000,
            height: 4000,
            bytes: 41_943_040,
          }),
          item({ filename: "x.gif", description: "d".repeat(240), tags: Array(12).fill("t".repeat(40)) }),
        ),
      ),
    ).not.toThrow();
  });

  it.each<[string, unknown]>([
    ["null", null],
    ["an array", [catalog(item())]],
    ["version 2", { version: 2, items: [item()] }],
    ["version as text", { version: "1", items: [] }],
    ["items missing", { version: 1 }],
    ["items not a list", { version: 1, items: { 0: item() } }],
  ])("refuses %s as an invalid catalogue", (_case, value) => {
    expect(() => parseCatalog(value)).toThrow(INVALID_CATALOG);
  });

  it.each<[string, unknown]>([
    ["an item that is not an object", "cau-vong.gif"],
    ["an item that is a list", [item()]],
    ["a missing title", item({ title: undefined })],
    ["a white-space title", item({ title: " \t " })],
    ["a 101-unit title", item({ title: "t".repeat(101) })],
    ["a 241-unit description", item({ description: "d".repeat(241) })],
    ["a missing description", item({ description: undefined })],
    ["13 tags", item({ tags: Array(13).fill("x") })],
    ["a 41-unit tag", item({ tags: ["t".repeat(41)] })],
    ["a tag that is no text", item({ tags: [1] })],
    ["missing tags", item({ tags: undefined })],
    ["a name starting with a dot", item({ filename: ".cau-vong.gif" })],
    ["a name starting with an underscore", item({ filename: "_cau-vong.gif" })],
    ["a .png name", item({ filename: "cau-vong.png" })],
    ["a name with a slash", item({ filename: "a/b.gif" })],
    ["a 256-unit name", item({ filename: `${"a".repeat(252)}.gif` })],
    ["width 0", item({ width: 0 })],
    ["a fractional height", item({ height: 50.5 })],
    ["a width given as text", item({ width: "150" })],
    ["16,000,001 pixels", item({ width: 16_000_001, height: 1 })],
    ["bytes over 40 MiB", item({ bytes: 41_943_041 })],
    ["bytes 0", item({ bytes: 0 })],
    ["an unsafe integer", item({ bytes: 2 ** 53 })],
  ])("rejects the whole catalogue for %s", (_case, bad) => {
    expect(() => parseCatalog(catalog(item({ filename: "good.gif" }), bad))).toThrow(INVALID_ITEM);
  });

  it("rejects a file name that occurs twice", () => {
    expect(() => parseCatalog(catalog(item(), item({ title: "Khác" })))).toThrow(INVALID_ITEM);
  });

  it.each<[string, unknown]>([
    ["an empty list", []],
    ["a duplicate", ["win60he", "win60he"]],
    ["an unknown id", ["win60"]],
    ["a single id as text", "win60he"],
    ["null", null],
  ])("rejects the whole catalogue for models as %s", (_case, models) => {
    expect(() => parseCatalog(catalog(item({ filename: "good.gif" }), item({ models })))).toThrow(INVALID_MODELS);
  });

  it("accepts spaces and letters with accents in a file name", () => {
    expect(parseCatalog(catalog(item({ filename: "kiem-tra-mau copy.gif" }), item({ filename: "Mèo_2.GIF" })))).toHaveLength(2);
  });
});

describe("parseGifModels", () => {
  it("gives the WIN60 HE for an absent list and all eleven ids at most", () => {
    expect(parseGifModels(undefined)).toEqual(["win60he"]);
    const all = [
      "win60he", "win60-se", "win68-he", "aula-f75", "aula-s75-pro", "aula-nova75",
      "mad60-he", "mad60-he-v2", "hero68-he", "gravastar-k1", "mad60-v2-newstar",
    ];
    expect(parseGifModels(all)).toEqual(all);
  });
});

describe("gifFitsModel", () => {
  it.each<[string[], string, boolean]>([
    [["win60he"], "win60he", true],
    [["win60he"], "mad60-v2-newstar", true],
    [["mad60-he-v2"], "win60-se", true],
    [["win60he"], "hero68-he", false],
    [["hero68-he"], "win68-he", true],
    [["win68-he"], "hero68-he", true],
    [["aula-f75"], "aula-s75-pro", false],
    [["aula-s75-pro"], "aula-s75-pro", true],
    [["gravastar-k1"], "gravastar-k1", true],
    [["gravastar-k1"], "win60he", false],
    [["win60he"], "aula-nova75", false],
  ])("models %j offered to %s: %s", (models, model, expected) => {
    expect(gifFitsModel({ models }, model)).toBe(expected);
  });
});

describe("catalogGifUrl", () => {
  it("encodes the name as a URI component under the GIF folder", () => {
    expect(catalogGifUrl("kiem-tra-mau copy.gif")).toBe("/keyboard-config/gifs/kiem-tra-mau%20copy.gif");
    expect(catalogGifUrl("Mèo.gif")).toBe("/keyboard-config/gifs/M%C3%A8o.gif");
  });

  it.each(["../catalog.json", ".hidden.gif", "a.gif?x=1", "a%2F.gif", "a.png", ""])("refuses %j", (name) => {
    expect(() => catalogGifUrl(name)).toThrow("Tên GIF không hợp lệ.");
  });
});

describe("catalogSelectionKey", () => {
  it("is the placement key of the downloaded file with modification time 0", () => {
    expect(catalogSelectionKey({ filename: "cau-vong.gif", bytes: 1234 })).toBe("file:cau-vong.gif:1234:0");
  });
});
