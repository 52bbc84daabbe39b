// The profile file: reading one the user picked, and handing one over as a download.
import type { KeyboardModel } from "../../keyboards/models";
import { downloadText } from "../../kit";
import {
  MAX_PROFILE_FILE_BYTES,
  PROFILE_FILE_TYPE,
  profileFileName,
  profileFileText,
  validateProfile,
  type KeyboardProfile,
} from "../placement";

// Text that is not JSON at all fails with the parser's own error, which reads as the generic
// failure text.
export async function readProfileUpload(file: Blob, keyboard: KeyboardModel): Promise<KeyboardProfile> {
  if (file.size > MAX_PROFILE_FILE_BYTES) throw new Error("Tệp cấu hình cần nhỏ hơn 256 KB.");
  return validateProfile(JSON.parse(await file.text()), keyboard);
}

export function downloadProfile(profile: KeyboardProfile, keyboard: KeyboardModel): void {
  downloadText(profileFileText(profile), PROFILE_FILE_TYPE, profileFileName(keyboard));
}
