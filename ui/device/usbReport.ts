// The USB compatibility report: what the diagnostics panel shows and saves. Only identification
// and report sizes are copied, under budgets shared by the whole report, so that a device with an
// enormous descriptor still gives a file of bounded size.

export const USB_REPORT_FILE_NAME = "keyboard-usb-diagnostic.json";
export const USB_REPORT_TYPE = "application/json";

export const USB_REPORT_LIMITS = {
  devices: 8,
  collections: 128,
  reports: 256,
  items: 2048,
  // Collections at depth 0 to 7 are copied.
  depth: 8,
  productName: 120,
  userAgent: 300,
} as const;

export const NO_DEVICE_SELECTED = "Bạn chưa chọn thiết bị. Bấm thu thập thông tin USB để thử lại.";

// What the report reads from a device: the core's diagnostic entries and the webview's own HID
// devices both have this shape (the core's collections have no children).
export interface UsbItemSource {
  reportSize?: number;
  reportCount?: number;
}
export interface UsbReportSource {
  reportId?: number;
  items?: readonly UsbItemSource[];
}
export interface UsbCollectionSource {
  usagePage?: number;
  usage?: number;
  inputReports?: readonly UsbReportSource[];
  outputReports?: readonly UsbReportSource[];
  featureReports?: readonly UsbReportSource[];
  children?: readonly UsbCollectionSource[];
}
export interface UsbDeviceSource {
  productName?: string;
  vendorId: number;
  productId: number;
  collections?: readonly UsbCollectionSource[];
}

export interface UsbReportItem {
  reportSize: number;
  reportCount: number;
}
export interface UsbReportEntry {
  reportId: number;
  items: UsbReportItem[];
}
export interface UsbReportCollection {
  usagePage: number;
  usage: number;
  inputReports: UsbReportEntry[];
  outputReports: UsbReportEntry[];
  featureReports: UsbReportEntry[];
  children: UsbReportCollection[];
}
export interface UsbReportDevice {
  productName: string;
  vendorId: number;
  productId: number;
  usbId: string;
  collections: UsbReportCollection[];
}

export interface UsbReportEnvironment {
  userAgent: string;
  secureContext: boolean;
  // ISO 8601 in UTC with milliseconds; the time of building when absent.
  createdAt?: string;
}

export interface UsbReport {
  schema: 1;
  purpose: "keyboard-compatibility";
  createdAt: string;
  mode: "descriptor-only";
  compatibility: "not-tested";
  descriptorTruncated: boolean;
  browser: { userAgent: string; secureContext: boolean };
  devices: UsbReportDevice[];
  descriptorStatus?: string;
}

// What is left to copy in one report. A budget is consumed by every attempt, also the one that
// finds it exhausted.
export interface UsbReportBudget {
  collections: number;
  reports: number;
  items: number;
  truncated: boolean;
}

export function createUsbReportBudget(): UsbReportBudget {
  return {
    collections: USB_REPORT_LIMITS.collections,
    reports: USB_REPORT_LIMITS.reports,
    items: USB_REPORT_LIMITS.items,
    truncated: false,
  };
}

const CONTROL_CHARACTERS = /[\u0000-\u001f\u007f]/g;

// Drops U+0000 to U+001F and U+007F, trims surrounding white space and keeps the first `limit`
// UTF-16 code units.
export function cleanText(text: string, limit: number): string {
  return text.replace(CONTROL_CHARACTERS, "").trim().slice(0, limit);
}

export function hex4(value: number): string {
  return value.toString(16).toUpperCase().padStart(4, "0");
}

const numberOr0 = (value: number | undefined) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

export function copyReports(list: readonly UsbReportSource[] | undefined, budget: UsbReportBudget): UsbReportEntry[] {
  const copied: UsbReportEntry[] = [];
  for (const report of list ?? []) {
    if (budget.reports-- <= 0) {
      budget.truncated = true;
      break;
    }
    const items: UsbReportItem[] = [];
    for (const item of report.items ?? []) {
      if (budget.items-- <= 0) {
        budget.truncated = true;
        break;
      }
      items.push({ reportSize: numberOr0(item.reportSize), reportCount: numberOr0(item.reportCount) });
    }
    copied.push({ reportId: numberOr0(report.reportId), items });
  }
  return copied;
}

export function copyCollections(
  list: readonly UsbCollectionSource[] | undefined,
  depth: number,
  budget: UsbReportBudget,
): UsbReportCollection[] {
  const copied: UsbReportCollection[] = [];
  for (const collection of list ?? []) {
    if (budget.collections-- <= 0 || depth >= USB_REPORT_LIMITS.depth) {
      budget.truncated = true;
      break;
    }
    copied.push({
      usagePage: numberOr0(collection.usagePage),
      usage: numberOr0(collection.usage),
      inputReports: copyReports(collection.inputReports, budget),
      outputReports: copyReports(collection.outputReports, budget),
      featureReports: copyReports(collection.featureReports, budget),
      children: copyCollections(collection.children, depth + 1, budget),
    });
  }
  return copied;
}

function noDeviceError(): Error {
  const error = new Error(NO_DEVICE_SELECTED);
  error.name = "NotFoundError";
  return error;
}

export function buildUsbReport(devices: readonly UsbDeviceSource[], environment: UsbReportEnvironment): UsbReport {
  if (devices.length === 0) throw noDeviceError();
  const budget = createUsbReportBudget();
  budget.truncated = devices.length > USB_REPORT_LIMITS.devices;
  const copied = devices.slice(0, USB_REPORT_LIMITS.devices).map(
    (device): UsbReportDevice => ({
      productName: cleanText(device.productName ?? "", USB_REPORT_LIMITS.productName),
      vendorId: device.vendorId,
      productId: device.productId,
      usbId: `${hex4(device.vendorId)}:${hex4(device.productId)}`,
      collections: copyCollections(device.collections, 0, budget),
    }),
  );
  return {
    schema: 1,
    purpose: "keyboard-compatibility",
    createdAt: environment.createdAt ?? new Date().toISOString(),
    mode: "descriptor-only",
    compatibility: "not-tested",
    descriptorTruncated: budget.truncated,
    browser: {
      userAgent: cleanText(environment.userAgent, USB_REPORT_LIMITS.userAgent),
      secureContext: environment.secureContext,
    },
    devices: copied,
  };
}

// The report of one entry read by the core, with the entry's status last.
export function buildDescriptorReport(
  entry: UsbDeviceSource & { descriptorStatus: string },
  environment: UsbReportEnvironment,
): UsbReport {
  return { ...buildUsbReport([entry], environment), descriptorStatus: entry.descriptorStatus };
}

// The text shown and saved: two-space-indented JSON.
export function usbReportText(report: UsbReport): string {
  return JSON.stringify(report, null, 2);
}

export function currentReportEnvironment(): UsbReportEnvironment {
  return { userAgent: navigator.userAgent, secureContext: globalThis.isSecureContext === true };
}
