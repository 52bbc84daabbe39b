// Without the desktop core the report can only come from the webview's own HID device picker.
import { buildUsbReport, type UsbDeviceSource, type UsbReport, type UsbReportEnvironment } from "./usbReport";

export const HID_ACCESS_UNAVAILABLE = "Hãy mở trang qua kết nối an toàn (HTTPS) trên trình duyệt hỗ trợ WebHID.";

// The part of the webview's HID facility the fallback uses.
export interface HidPicker {
  requestDevice(options: { filters: readonly unknown[] }): Promise<readonly UsbDeviceSource[]>;
}

export interface BrowserHidHost {
  isSecureContext: boolean;
  navigator: { hid?: HidPicker | undefined };
}

function isPickerNotFound(error: unknown): boolean {
  return typeof error === "object" && error !== null && (error as { name?: unknown }).name === "NotFoundError";
}

// The report of the devices the user picks (any device, no filters); nothing when the picker was
// closed without a choice.
export async function collectBrowserReport(
  environment: UsbReportEnvironment,
  host: BrowserHidHost = globalThis as unknown as BrowserHidHost,
): Promise<UsbReport | undefined> {
  const hid = host.navigator.hid;
  if (!host.isSecureContext || !hid) throw new Error(HID_ACCESS_UNAVAILABLE);
  let devices: readonly UsbDeviceSource[];
  try {
    devices = await hid.requestDevice({ filters: [] });
  } catch (error) {
    if (isPickerNotFound(error)) return undefined;
    throw error;
  }
  return buildUsbReport(devices, environment);
}
