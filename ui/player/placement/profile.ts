// A keyboard model's saved settings: its key-to-LED-slot table and one placement per picture.
import { validateLedTable } from "../../keyboards/ledFrames";
import { WIN60_MODEL } from "../../keyboards/models";
import type { KeyboardModel, LedMapping } from "../../keyboards/models";
import { hasField, isRecord, validatePlacement } from "./placement";
import type { Placement } from "./placement";

export interface KeyboardProfile {
  readonly schema: 1;
  // The model's "VVVV:PPPP".
  readonly device: string;
  // The model's id.
  readonly model: string;
  readonly mapping: LedMapping;
  // Placement key -> placement, in the order first saved. Built without a prototype: a key such
  // as "toString" is plain data, and a key that was never saved is never found.
  readonly placements: Readonly<Record<string, Placement>>;
}

export const MAX_PLACEMENTS = 1000;
export const MAX_PLACEMENT_KEY_LENGTH = 600;
const RESERVED_KEYS: readonly string[] = ["__proto__", "constructor", "prototype"];

function emptyRecord<T>(): Record<string, T> {
  return Object.create(null) as Record<string, T>;
}

function copyMapping(mapping: LedMapping): LedMapping {
  return Object.assign(emptyRecord<number>(), mapping);
}

export function newProfile(model: KeyboardModel = WIN60_MODEL): KeyboardProfile {
  return {
    schema: 1,
    device: model.deviceId,
    model: model.id,
    mapping: copyMapping(model.mapping),
    placements: emptyRecord<Placement>(),
  };
}

// A placement key that loading would refuse.
function isBadPlacementKey(key: string): boolean {
  return RESERVED_KEYS.includes(key) || key.length > MAX_PLACEMENT_KEY_LENGTH;
}

// Checks a profile read from storage or a file against the model and returns a new one that
// belongs to it; anything else in the value is dropped. Throws a translation key.
export function validateProfile(value: unknown, model: KeyboardModel = WIN60_MODEL): KeyboardProfile {
  if (!isRecord(value)) throw new Error("Tệp cấu hình không hợp lệ.");
  const schemaOk = !hasField(value, "schema") || value["schema"] === 1;
  const modelOk = hasField(value, "model") ? value["model"] === model.id : model.id === "win60he";
  const deviceOk = hasField(value, "device") ? value["device"] === model.deviceId : model.id === "win60he";
  // Only the WIN60 HE takes a file without identity: its earlier files had none.
  if (!schemaOk || !modelOk || !deviceOk) throw new Error(`Tệp này không dành cho ${model.name}.`);

  const mappingGiven = hasField(value, "mapping") && value["mapping"] !== null;
  if (!mappingGiven && !hasField(value, "slots")) throw new Error("Tệp không có bảng vị trí LED.");
  const mapping = validateLedTable(mappingGiven ? value["mapping"] : value["slots"], model);

  const placements = emptyRecord<Placement>();
  if (hasField(value, "placements")) {
    const list = value["placements"];
    if (!isRecord(list)) throw new Error("Danh sách căn chỉnh không hợp lệ.");
    const entries = Object.entries(list);
    if (entries.length > MAX_PLACEMENTS) throw new Error("Danh sách căn chỉnh không hợp lệ.");
    for (const [key, placement] of entries) {
      if (isBadPlacementKey(key)) throw new Error("Tên căn chỉnh không hợp lệ.");
      placements[key] = validatePlacement(placement);
    }
  }
  return { ...newProfile(model), mapping: copyMapping(mapping), placements };
}

// The placement saved for a picture, if any.
export function savedPlacement(profile: KeyboardProfile, key: string): Placement | undefined {
  return Object.hasOwn(profile.placements, key) ? profile.placements[key] : undefined;
}

// The profile with `placement` saved under `key`, replacing one saved before. Saving keeps the
// limits that loading enforces: a profile that grew past them would be refused whole at the next
// start, and the next save would then overwrite the user's LED table with the factory one.
export function withPlacement(profile: KeyboardProfile, key: string, placement: Placement): KeyboardProfile {
  const placements = Object.assign(emptyRecord<Placement>(), profile.placements);
  placements[key] = validatePlacement(placement);
  const next = { ...profile, placements };
  checkSavable(next);
  return next;
}

// Refuses a profile that loading would refuse for its placements, before it is written anywhere.
export function checkSavable(profile: KeyboardProfile): void {
  const keys = Object.keys(profile.placements);
  if (keys.some(isBadPlacementKey)) throw new Error("Tên căn chỉnh không hợp lệ.");
  if (keys.length > MAX_PLACEMENTS) throw new Error("Mỗi bàn phím lưu được tối đa 1.000 căn chỉnh GIF.");
}
