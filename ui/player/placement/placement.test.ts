import { describe, expect, it } from "vitest";
import { DEFAULT_PLACEMENT, placementKey, validatePlacement } from "./index";

describe("validatePlacement", () => {
  it.each([
    ["numbers clamped into range", { zoom: 9999, x: -300 }, { zoom: 500, x: -250 }],
    ["lower bounds", { zoom: 1, y: -1e9, saturation: -5, blackLevel: -1 }, { zoom: 25, y: -250, saturation: 0, blackLevel: 0 }],
    ["upper bounds", { x: 251, y: 250.5, saturation: 201, blackLevel: 97 }, { x: 250, y: 250, saturation: 200, blackLevel: 96 }],
    ["fractions kept", { zoom: 112.5, x: -0.25 }, { zoom: 112.5, x: -0.25 }],
    ["null number takes the default", { zoom: null }, {}],
    ["every field given", { sampling: "point", saturation: 150, blackLevel: 0, fit: "stretch", zoom: 200, x: 10, y: -10, mirror: true, flipY: true, trim: true },
      { sampling: "point", saturation: 150, blackLevel: 0, fit: "stretch", zoom: 200, x: 10, y: -10, mirror: true, flipY: true, trim: true }],
    ["false flags", { mirror: false, flipY: false, trim: false }, {}],
    ["unknown fields dropped", { extra: 1, constructor: "x", ["__proto__"]: { zoom: 300 } }, {}],
  ])("%s", (_, input, changes) => {
    // Parsed from JSON, as it comes from storage or a file, so "__proto__" is an own field.
    const result = validatePlacement(JSON.parse(JSON.stringify(input)));
    expect({ ...result }).toEqual({ ...DEFAULT_PLACEMENT, ...changes });
  });

  it.each([
    ["not a record: null", null, "Căn chỉnh GIF không hợp lệ."],
    ["not a record: array", [], "Căn chỉnh GIF không hợp lệ."],
    ["not a record: text", "x", "Căn chỉnh GIF không hợp lệ."],
    ["number as text", { zoom: "100" }, "Vị trí GIF không hợp lệ."],
    ["boolean number", { x: true }, "Vị trí GIF không hợp lệ."],
    ["infinite number", { y: Infinity }, "Vị trí GIF không hợp lệ."],
    ["NaN", { saturation: NaN }, "Vị trí GIF không hợp lệ."],
    ["null fit", { fit: null }, "Kiểu lấp khung không hợp lệ."],
    ["unknown fit", { fit: "fill" }, "Kiểu lấp khung không hợp lệ."],
    ["null sampling", { sampling: null }, "Cách lấy màu không hợp lệ."],
    ["unknown sampling", { sampling: "mean" }, "Cách lấy màu không hợp lệ."],
    ["number as flag", { mirror: 1 }, "Căn chỉnh GIF không hợp lệ."],
    ["null flag", { trim: null }, "Căn chỉnh GIF không hợp lệ."],
    // Numbers are checked before the modes.
    ["first failure wins", { fit: "x", zoom: "x" }, "Vị trí GIF không hợp lệ."],
  ])("refuses %s", (_, input, message) => {
    expect(() => validatePlacement(input)).toThrow(new Error(message));
  });

  it("keeps the stored field order and has no prototype", () => {
    const result = validatePlacement({ trim: true, zoom: 30, sampling: "point" });
    expect(Object.keys(result)).toEqual(["sampling", "saturation", "blackLevel", "fit", "zoom", "x", "y", "mirror", "flipY", "trim"]);
    expect(Object.getPrototypeOf(result)).toBeNull();
    expect(JSON.stringify(result)).toBe(
      '{"sampling":"point","saturation":100,"blackLevel":24,"fit":"contain","zoom":30,"x":0,"y":0,"mirror":false,"flipY":false,"trim":true}',
    );
  });

  it("reads only the value's own fields", () => {
    const inherited = Object.create({ zoom: 300, mirror: true }) as object;
    expect({ ...validatePlacement(inherited) }).toEqual({ ...DEFAULT_PLACEMENT });
  });
});

describe("placementKey", () => {
  it.each([
    [{ name: "cau-vong.gif", size: 183327, lastModified: 0 }, "file:cau-vong.gif:183327:0"],
    [{ name: "Mèo.gif", size: 12, lastModified: 1765000000123 }, "file:Mèo.gif:12:1765000000123"],
    [{ name: "a:b.png", size: 0, lastModified: 5 }, "file:a:b.png:0:5"],
  ])("%o -> %s", (file, key) => {
    expect(placementKey(file)).toBe(key);
  });
});
