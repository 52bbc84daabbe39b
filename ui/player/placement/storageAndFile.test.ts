import { describe, expect, it, vi } from "vitest";
import * as models from "../../keyboards/models";
import type { KeyboardModel } from "../../keyboards/models";
import {
  DEFAULT_PLACEMENT,
  MAX_PROFILE_FILE_BYTES,
  PROFILE_FILE_TYPE,
  newProfile,
  profileFileName,
  profileFileText,
  profileFromBytes,
  readProfileFile,
  readStoredProfile,
  validatePlacement,
  withPlacement,
  writeStoredProfile,
} from "./index";
import type { KeyboardProfile, ProfileStorage } from "./index";

function memoryStorage(): ProfileStorage & { entries: Map<string, string> } {
  const entries = new Map<string, string>();
  return {
    entries,
    getItem: (key) => entries.get(key) ?? null,
    setItem: (key, value) => void entries.set(key, value),
  };
}

// Storage keys and export file names of every model, as users' data already holds them.
const storageTable: readonly (readonly [string, string, string])[] = [
  ["WIN60_MODEL", "qzv:win60he-config:v1", "win60he-config.json"],
  ["WIN60_SE_MODEL", "qzv:win60-se-config:v1", "win60-se-config.json"],
  ["WIN68_MODEL", "qzv:win68-he-config:v1", "win68-he-config.json"],
  ["F75_MODEL", "qzv:aula-f75-config:v1", "aula-f75-config.json"],
  ["S75_PRO_MODEL", "qzv:aula-s75-pro-config:v1", "aula-s75-pro-config.json"],
  ["NOVA75_MODEL", "qzv:aula-nova75-config:v1", "aula-nova75-config.json"],
  ["MAD60_MODEL", "qzv:mad60-he-config:v1", "mad60-he-config.json"],
  ["MAD60_RGB_MODEL", "qzv:mad60-he-1054-config:v1", "mad60-he-config.json"],
  ["MAD60_V2_MODEL", "qzv:mad60-he-v2-config:v1", "mad60-he-v2-config.json"],
  ["HERO68_MODEL", "qzv:hero68-he-config:v1", "hero68-he-config.json"],
  ["K1_MODEL", "qzv:gravastar-k1-config:v1", "gravastar-k1-config.json"],
  ["NEWSTAR_MODEL", "qzv:mad60-v2-newstar-config:v1", "mad60-v2-newstar-config.json"],
  ["NEWSTAR_3256_MODEL", "qzv:mad60-v2-newstar-3256-config:v1", "mad60-v2-newstar-config.json"],
];
const modelNamed = (name: string) => (models as unknown as Record<string, KeyboardModel>)[name] as KeyboardModel;

const withOnePlacement = (model: KeyboardModel): KeyboardProfile =>
  withPlacement(newProfile(model), "file:cau-vong.gif:183327:0", validatePlacement({ zoom: 112.5, mirror: true }));

describe("profile storage", () => {
  it.each(storageTable)("%s is stored under %s and read back", (name, key) => {
    const model = modelNamed(name);
    const storage = memoryStorage();
    expect(readStoredProfile(storage, model)).toBeNull();
    const profile = withOnePlacement(model);
    writeStoredProfile(storage, profile, model);
    expect([...storage.entries.keys()]).toEqual([key]);
    expect(readStoredProfile(storage, model)).toEqual(profile);
  });

  it("writes compact JSON in the record's field order, mapping keys ascending", () => {
    const storage = memoryStorage();
    writeStoredProfile(storage, withOnePlacement(models.WIN60_MODEL), models.WIN60_MODEL);
    const text = storage.entries.get("qzv:win60he-config:v1") ?? "";
    expect(text).toMatch(/^\{"schema":1,"device":"2E3C:C365","model":"win60he","mapping":\{"1":22,"15":23,/);
    expect(text).toMatch(
      /,"placements":\{"file:cau-vong.gif:183327:0":\{"sampling":"median","saturation":100,"blackLevel":24,"fit":"contain","zoom":112.5,"x":0,"y":0,"mirror":true,"flipY":false,"trim":false\}\}\}$/,
    );
    expect(text).not.toMatch(/\s/);
  });

  it.each([
    ["not JSON", "{", SyntaxError],
    ["another model's profile", JSON.stringify(newProfile(models.F75_MODEL)), "Tệp này không dành cho AULA WIN60 HE."],
  ])("throws for a stored entry that is %s", (_, text, error) => {
    const storage = memoryStorage();
    storage.setItem("qzv:win60he-config:v1", text);
    expect(() => readStoredProfile(storage, models.WIN60_MODEL)).toThrow(error);
  });

  it("refuses to write a profile that loading would refuse", () => {
    const storage = memoryStorage();
    const placements = Object.create(null) as Record<string, typeof DEFAULT_PLACEMENT>;
    for (let i = 0; i <= 1000; i++) placements[`file:${i}.gif:1:0`] = DEFAULT_PLACEMENT;
    const tooMany: KeyboardProfile = { ...newProfile(), placements };
    expect(() => writeStoredProfile(storage, tooMany, models.WIN60_MODEL)).toThrow(
      new Error("Mỗi bàn phím lưu được tối đa 1.000 căn chỉnh GIF."),
    );
    expect(storage.entries.size).toBe(0);
  });
});

describe("profile file", () => {
  it.each(storageTable)("%s exports as %s, %s", (name, _, fileName) => {
    expect(profileFileName(modelNamed(name))).toBe(fileName);
  });

  it("is the record indented by two spaces and imports back", () => {
    const profile = withOnePlacement(models.K1_MODEL);
    const text = profileFileText(profile);
    expect(PROFILE_FILE_TYPE).toBe("application/json");
    expect(text.startsWith('{\n  "schema": 1,\n  "device": "258A:0294",\n  "model": "gravastar-k1",\n  "mapping": {\n    "1": 0,')).toBe(true);
    expect(profileFromBytes(new TextEncoder().encode(text), models.K1_MODEL)).toEqual(profile);
  });

  // Personal GIFs are saved under their title (up to 100 characters) with ".gif", their size and
  // their creation time; wheel zoom leaves long fractions.
  const crowdedProfile = (titleLength: number, letter: string): KeyboardProfile => {
    const placements = Object.create(null) as Record<string, typeof DEFAULT_PLACEMENT>;
    for (let i = 0; i < 1000; i++) {
      const title = String(i).padStart(4, "0") + letter.repeat(titleLength - 4);
      placements[`file:${title}.gif:38123456:${1765000000000 + i}`] = validatePlacement({
        zoom: 100 * 1.1 ** (i % 17),
        x: (125 - (i % 250)) / 3,
        y: (i % 97) / 7,
      });
    }
    return { ...newProfile(models.WIN60_MODEL), placements };
  };
  const fileOf = (text: string) => {
    const bytes = new TextEncoder().encode(text);
    return { size: bytes.length, arrayBuffer: async () => bytes.buffer };
  };

  it("writes a profile whose indented form would be too large to import compact, and it imports back", async () => {
    const profile = crowdedProfile(20, "a");
    expect(new TextEncoder().encode(JSON.stringify(profile, null, 2)).length).toBeGreaterThan(MAX_PROFILE_FILE_BYTES);
    const text = profileFileText(profile);
    expect(text).toBe(JSON.stringify(profile));
    await expect(readProfileFile(fileOf(text), models.WIN60_MODEL)).resolves.toEqual(profile);
  });

  it("refuses to write a profile that is too large to import even compact, counting bytes not characters", () => {
    // 100-letter Vietnamese titles: two bytes a letter in the file.
    expect(() => profileFileText(crowdedProfile(100, "ă"))).toThrow(
      new Error("Cấu hình quá lớn để xuất ra tệp (tệp cần nhỏ hơn 256 KB). Căn GIF và bảng LED vẫn được lưu trên máy này."),
    );
    // The same titles in ASCII need 90 KB less, which is still too much.
    expect(() => profileFileText(crowdedProfile(100, "a"))).toThrow(/quá lớn/);
    // Compact 229,297 characters, 287,297 bytes.
    expect(() => profileFileText(crowdedProfile(40, "ă"))).toThrow(/quá lớn/);
  });

  it.each([
    ["not JSON", "nope"],
    ["empty", ""],
    ["invalid UTF-8 JSON", "\u00ff"],
  ])("refuses a file that is %s with the generic text", (_, text) => {
    expect(() => profileFromBytes(new TextEncoder().encode(text), models.WIN60_MODEL)).toThrow(
      new Error("Tệp cấu hình không hợp lệ."),
    );
  });

  it("refuses a file of 262,145 bytes before reading it, and reads one of 262,144", async () => {
    const body = JSON.stringify({ slots: {} });
    // jsdom's Blob cannot be read; the file the program gets can.
    const padded = (size: number) => {
      const bytes = new TextEncoder().encode(body + " ".repeat(size - body.length));
      return { size: bytes.length, arrayBuffer: vi.fn(async () => bytes.buffer) };
    };
    const large = padded(MAX_PROFILE_FILE_BYTES + 1);
    const read = large.arrayBuffer;
    await expect(readProfileFile(large, models.WIN60_MODEL)).rejects.toThrow(new Error("Tệp cấu hình cần nhỏ hơn 256 KB."));
    expect(read).not.toHaveBeenCalled();
    const limit = padded(MAX_PROFILE_FILE_BYTES);
    expect(limit.size).toBe(262_144);
    await expect(readProfileFile(limit, models.WIN60_MODEL)).resolves.toEqual(newProfile(models.WIN60_MODEL));
  });
});
