// How adapters word a failure and treat the device it happened on.
import type { DesktopHidDevice } from "../../../device/desktopHid";

const HID_CODE = /^HID_[A-Z_]+$/;

// The text a failure is reported with: its own message, or the family's default when it has
// none.
export function failureText(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === "string" && error) return error;
  return fallback;
}

// An error code of the core or the facade, as opposed to a translation key.
export function isHidErrorCode(text: unknown): text is string {
  return typeof text === "string" && HID_CODE.test(text);
}

// Closes the device if it is open; a failure to close changes nothing for the caller, who is
// giving the device up anyway.
export async function closeQuietly(device: DesktopHidDevice | null | undefined): Promise<void> {
  if (!device?.opened) return;
  try {
    await device.close();
  } catch {
    // The facade has already forgotten the session.
  }
}
