import { describe, expect, it } from "vitest";
import {
  F75_MODEL,
  K1_MODEL,
  MAD60_MODEL,
  MAD60_RGB_MODEL,
  WIN60_MODEL,
  WIN60_SE_MODEL,
  keyboardModels,
} from "../../keyboards/models";
import type { KeyboardModel } from "../../keyboards/models";
import {
  DEFAULT_PLACEMENT,
  newProfile,
  savedPlacement,
  validatePlacement,
  validateProfile,
  withPlacement,
} from "./index";
import type { KeyboardProfile } from "./index";

const allModels: readonly KeyboardModel[] = Object.values(keyboardModels);
const identity = (model: KeyboardModel) => ({ schema: 1, device: model.deviceId, model: model.id });
const fromJson = (text: string) => JSON.parse(text) as unknown;
const manyPlacements = (count: number) =>
  Object.fromEntries(Array.from({ length: count }, (_, i) => [`file:${i}.gif:1:0`, {}]));
const LIMIT_TEXT = "Mỗi bàn phím lưu được tối đa 1.000 căn chỉnh GIF.";

describe("newProfile", () => {
  it.each(allModels.map((model) => [model.name, model] as const))("%s", (_, model) => {
    const profile = newProfile(model);
    expect(Object.keys(profile)).toEqual(["schema", "device", "model", "mapping", "placements"]);
    expect(profile).toMatchObject(identity(model));
    expect({ ...profile.mapping }).toEqual({ ...model.mapping });
    expect(profile.mapping).not.toBe(model.mapping);
    expect(Object.keys(profile.placements)).toEqual([]);
  });

  it("defaults to the WIN60 HE", () => {
    expect(newProfile()).toMatchObject({ device: "2E3C:C365", model: "win60he" });
  });
});

describe("validateProfile identity", () => {
  const notFor = (model: KeyboardModel) => `Tệp này không dành cho ${model.name}.`;
  const slots = { "1": 22 };
  it.each([
    ["WIN60 HE file of only slots", WIN60_MODEL, { slots }, null],
    ["WIN60 HE file without schema", WIN60_MODEL, { device: "2E3C:C365", model: "win60he", mapping: {} }, null],
    ["WIN60 HE file with only a model", WIN60_MODEL, { model: "win60he", mapping: {} }, null],
    ["WIN60 HE file of another device", WIN60_MODEL, { device: "2E3C:C366", mapping: {} }, notFor(WIN60_MODEL)],
    ["WIN60 HE file with null model", WIN60_MODEL, { model: null, mapping: {} }, notFor(WIN60_MODEL)],
    ["schema 2", WIN60_MODEL, { ...identity(WIN60_MODEL), schema: 2, mapping: {} }, notFor(WIN60_MODEL)],
    ["schema as text", WIN60_MODEL, { ...identity(WIN60_MODEL), schema: "1", mapping: {} }, notFor(WIN60_MODEL)],
    ["slots-only file for the WIN60 SE", WIN60_SE_MODEL, { slots }, notFor(WIN60_SE_MODEL)],
    ["slots-only file for the F75", F75_MODEL, { slots }, notFor(F75_MODEL)],
    ["file without device", K1_MODEL, { model: K1_MODEL.id, mapping: {} }, notFor(K1_MODEL)],
    ["file without model", K1_MODEL, { device: K1_MODEL.deviceId, mapping: {} }, notFor(K1_MODEL)],
    ["MAD60 HE file for the MAD60 HE RGB", MAD60_RGB_MODEL, { ...identity(MAD60_MODEL), mapping: {} }, notFor(MAD60_RGB_MODEL)],
    ["MAD60 HE RGB file for the MAD60 HE", MAD60_MODEL, { ...identity(MAD60_RGB_MODEL), mapping: {} }, notFor(MAD60_MODEL)],
    ["MAD60 HE RGB file", MAD60_RGB_MODEL, { ...identity(MAD60_RGB_MODEL), mapping: {} }, null],
  ])("%s", (_, model, file, error) => {
    if (error === null) expect(validateProfile(file, model)).toMatchObject(identity(model));
    else expect(() => validateProfile(file, model)).toThrow(new Error(error));
  });

  it("refuses schema 2 for every model", () => {
    for (const model of allModels) {
      expect(() => validateProfile({ ...identity(model), schema: 2, mapping: {} }, model)).toThrow(notFor(model));
    }
  });

  it.each([null, [], "{}", 1, true])("refuses %j as not a record", (value) => {
    expect(() => validateProfile(value)).toThrow(new Error("Tệp cấu hình không hợp lệ."));
  });
});

describe("validateProfile LED table", () => {
  it("fills the keys a mapping leaves out with their factory slots", () => {
    // Esc (id 1) and "1" (id 15) swap slots.
    const profile = validateProfile({ ...identity(WIN60_MODEL), mapping: { "1": 23, "15": 22 } }, WIN60_MODEL);
    expect({ ...profile.mapping }).toEqual({ ...WIN60_MODEL.mapping, 1: 23, 15: 22 });
    expect(Object.keys(profile.mapping)).toEqual(Object.keys(WIN60_MODEL.mapping));
  });

  it.each([
    ["legacy slots", { slots: { "1": 23, "15": 22 } }, { 1: 23, 15: 22 }],
    ["slots when mapping is null", { mapping: null, slots: { "1": 23, "15": 22 } }, { 1: 23, 15: 22 }],
    ["mapping before slots", { mapping: { "1": 23, "15": 22 }, slots: { "1": 0 } }, { 1: 23, 15: 22 }],
    ["mapping holding slots", { mapping: { slots: { "1": 23, "15": 22 } } }, { 1: 23, 15: 22 }],
  ])("reads %s", (_, file, changes) => {
    expect({ ...validateProfile(file, WIN60_MODEL).mapping }).toEqual({ ...WIN60_MODEL.mapping, ...changes });
  });

  it.each([
    ["no table", {}, "Tệp không có bảng vị trí LED."],
    ["null mapping, no slots", { mapping: null }, "Tệp không có bảng vị trí LED."],
    ["mapping as a list", { mapping: [] }, "Bảng LED không hợp lệ."],
    ["null slots", { slots: null }, "Bảng LED không hợp lệ."],
    ["unknown key", { mapping: { "999": 1 } }, "Vị trí LED cần từ 0 đến 131."],
    ["__proto__ key", fromJson('{"mapping":{"__proto__":1}}'), "Vị trí LED cần từ 0 đến 131."],
    ["slot as text", { mapping: { "1": "22" } }, "Vị trí LED cần từ 0 đến 131."],
    ["two keys on one slot", { mapping: { "1": 23 } }, "Hai phím đang trùng một ô LED."],
  ])("refuses %s", (_, file, message) => {
    expect(() => validateProfile(file, WIN60_MODEL)).toThrow(new Error(message));
  });
});

describe("validateProfile placements", () => {
  const win60 = (placements: unknown) => ({ ...identity(WIN60_MODEL), mapping: {}, placements });

  it.each([
    ["1,000 placements", manyPlacements(1000), null],
    ["1,001 placements", manyPlacements(1001), "Danh sách căn chỉnh không hợp lệ."],
    ["a key of 600 characters", { ["k".repeat(600)]: {} }, null],
    ["a key of 601 characters", { ["k".repeat(601)]: {} }, "Tên căn chỉnh không hợp lệ."],
    ["__proto__", fromJson('{"__proto__":{}}'), "Tên căn chỉnh không hợp lệ."],
    ["constructor", { constructor: {} }, "Tên căn chỉnh không hợp lệ."],
    ["prototype", { prototype: {} }, "Tên căn chỉnh không hợp lệ."],
    ["null", null, "Danh sách căn chỉnh không hợp lệ."],
    ["a list", [{}], "Danh sách căn chỉnh không hợp lệ."],
    ["a bad placement", { "file:a.gif:1:0": { fit: "fill" } }, "Kiểu lấp khung không hợp lệ."],
  ])("%s", (_, placements, error) => {
    if (error === null) expect(Object.keys(validateProfile(win60(placements)).placements)).toEqual(Object.keys(placements));
    else expect(() => validateProfile(win60(placements))).toThrow(new Error(error));
  });

  it("keeps names of Object.prototype members as plain data", () => {
    const profile = validateProfile(win60({ toString: { zoom: 50 }, "file:a.gif:1:0": { x: 400 } }));
    expect(Object.getPrototypeOf(profile.placements)).toBeNull();
    expect(savedPlacement(profile, "toString")?.zoom).toBe(50);
    expect(savedPlacement(profile, "hasOwnProperty")).toBeUndefined();
    expect(profile.placements["valueOf"]).toBeUndefined();
    expect(savedPlacement(profile, "file:a.gif:1:0")?.x).toBe(250);
  });

  it("keeps only the current model's identity and the known fields", () => {
    const profile = validateProfile({ slots: { "1": 22 }, name: "x", placements: {} });
    expect(Object.keys(profile)).toEqual(["schema", "device", "model", "mapping", "placements"]);
    expect(profile).toMatchObject(identity(WIN60_MODEL));
  });
});

describe("withPlacement", () => {
  const full = (): KeyboardProfile => validateProfile({ ...identity(WIN60_MODEL), mapping: {}, placements: manyPlacements(1000) });

  it("saves a new placement and leaves the old profile untouched", () => {
    const before = newProfile();
    const placement = validatePlacement({ zoom: 150 });
    const after = withPlacement(before, "file:a.gif:1:0", placement);
    expect(savedPlacement(after, "file:a.gif:1:0")).toEqual(placement);
    expect(Object.keys(before.placements)).toEqual([]);
    expect(Object.getPrototypeOf(after.placements)).toBeNull();
  });

  it("keeps the order placements were first saved in when one is overwritten", () => {
    let profile = withPlacement(newProfile(), "file:b.gif:1:0", DEFAULT_PLACEMENT);
    profile = withPlacement(profile, "file:a.gif:1:0", DEFAULT_PLACEMENT);
    profile = withPlacement(profile, "file:b.gif:1:0", { ...DEFAULT_PLACEMENT, zoom: 30 });
    expect(Object.keys(profile.placements)).toEqual(["file:b.gif:1:0", "file:a.gif:1:0"]);
    expect(savedPlacement(profile, "file:b.gif:1:0")?.zoom).toBe(30);
  });

  it("refuses the 1,001st placement but overwrites one of the 1,000", () => {
    const profile = full();
    expect(() => withPlacement(profile, "file:new.gif:1:0", DEFAULT_PLACEMENT)).toThrow(new Error(LIMIT_TEXT));
    const overwritten = withPlacement(profile, "file:999.gif:1:0", { ...DEFAULT_PLACEMENT, x: 5 });
    expect(Object.keys(overwritten.placements)).toHaveLength(1000);
    // What was saved still loads.
    expect(() => validateProfile(JSON.parse(JSON.stringify(overwritten)))).not.toThrow();
  });

  it.each([["__proto__"], ["constructor"], ["prototype"], ["k".repeat(601)]])("refuses the key %s", (key) => {
    expect(() => withPlacement(newProfile(), key, DEFAULT_PLACEMENT)).toThrow(new Error("Tên căn chỉnh không hợp lệ."));
  });

  it("accepts a key of 600 characters", () => {
    expect(Object.keys(withPlacement(newProfile(), "k".repeat(600), DEFAULT_PLACEMENT).placements)).toHaveLength(1);
  });

  it("clamps the placement it saves", () => {
    const saved = withPlacement(newProfile(), "file:a.gif:1:0", { ...DEFAULT_PLACEMENT, zoom: 9000 });
    expect(savedPlacement(saved, "file:a.gif:1:0")?.zoom).toBe(500);
  });
});
