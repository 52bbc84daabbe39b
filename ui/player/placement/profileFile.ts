// The profile file that users export and import.
import type { KeyboardModel } from "../../keyboards/models";
import { checkSavable, validateProfile } from "./profile";
import type { KeyboardProfile } from "./profile";

export const PROFILE_FILE_TYPE = "application/json";
export const MAX_PROFILE_FILE_BYTES = 262_144;

// Both MAD60 HE records share an id, so they share the file name too.
export function profileFileName(model: KeyboardModel): string {
  return `${model.id}-config.json`;
}

const PROFILE_TOO_LARGE =
  "Cấu hình quá lớn để xuất ra tệp (tệp cần nhỏ hơn 256 KB). Căn GIF và bảng LED vẫn được lưu trên máy này.";

const encoder = new TextEncoder();

// The file is indented by two spaces, but its import takes at most MAX_PROFILE_FILE_BYTES: a file
// the program writes must always import back, so a profile whose indented form would pass that
// limit is written compact, and one that is too large even so is refused before anything is written.
export function profileFileText(profile: KeyboardProfile): string {
  checkSavable(profile);
  for (const text of [JSON.stringify(profile, null, 2), JSON.stringify(profile)]) {
    if (encoder.encode(text).length <= MAX_PROFILE_FILE_BYTES) return text;
  }
  throw new Error(PROFILE_TOO_LARGE);
}

// A profile from a file's bytes: anything that is not JSON is refused with the generic text.
export function profileFromBytes(bytes: Uint8Array, model: KeyboardModel): KeyboardProfile {
  let value: unknown;
  try {
    value = JSON.parse(new TextDecoder().decode(bytes));
  } catch {
    throw new Error("Tệp cấu hình không hợp lệ.");
  }
  return validateProfile(value, model);
}

// Refuses an oversized file before reading any of it.
export async function readProfileFile(file: Pick<Blob, "size" | "arrayBuffer">, model: KeyboardModel): Promise<KeyboardProfile> {
  if (file.size > MAX_PROFILE_FILE_BYTES) throw new Error("Tệp cấu hình cần nhỏ hơn 256 KB.");
  return profileFromBytes(new Uint8Array(await file.arrayBuffer()), model);
}
