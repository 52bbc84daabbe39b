export { DEFAULT_PLACEMENT, placementKey, validatePlacement } from "./placement";
export type { FitMode, Placement, PlacementFile, SamplingMode } from "./placement";
export {
  MAX_PLACEMENT_KEY_LENGTH,
  MAX_PLACEMENTS,
  checkSavable,
  newProfile,
  savedPlacement,
  validateProfile,
  withPlacement,
} from "./profile";
export type { KeyboardProfile } from "./profile";
export { readStoredProfile, writeStoredProfile } from "./storage";
export type { ProfileStorage } from "./storage";
export {
  MAX_PROFILE_FILE_BYTES,
  PROFILE_FILE_TYPE,
  profileFileName,
  profileFileText,
  profileFromBytes,
  readProfileFile,
} from "./profileFile";
