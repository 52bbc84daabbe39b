// Profiles in browser storage: one entry per model under its `profileKey`, as compact JSON.
import type { KeyboardModel } from "../../keyboards/models";
import { checkSavable, validateProfile } from "./profile";
import type { KeyboardProfile } from "./profile";

export type ProfileStorage = Pick<Storage, "getItem" | "setItem">;

// The model's stored profile, or null when none was saved. Throws when the entry cannot be read,
// is not JSON or is refused by validation; the caller then keeps the factory profile.
export function readStoredProfile(storage: ProfileStorage, model: KeyboardModel): KeyboardProfile | null {
  const text = storage.getItem(model.profileKey);
  if (text === null) return null;
  return validateProfile(JSON.parse(text), model);
}

// Throws when the profile breaks the limits loading enforces, or when storage refuses the write.
export function writeStoredProfile(storage: ProfileStorage, profile: KeyboardProfile, model: KeyboardModel): void {
  checkSavable(profile);
  storage.setItem(model.profileKey, JSON.stringify(profile));
}
