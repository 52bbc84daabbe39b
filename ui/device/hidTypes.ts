// The JSON the core sends for HID devices: the entries of "hid_list" and the payload of the
// "hid-input" event. Field names are the core's.

export interface HidReportItem {
  reportSize: number;
  reportCount: number;
}

export interface HidReport {
  reportId: number;
  items: readonly HidReportItem[];
}

// The core reports one collection per interface, with every report of its descriptor.
export interface HidCollection {
  usagePage: number;
  usage: number;
  inputReports: readonly HidReport[];
  outputReports: readonly HidReport[];
  featureReports: readonly HidReport[];
}

export interface HidDeviceEntry {
  // 16 lower-case hexadecimal digits; the only handle "hid_open" accepts.
  id: string;
  productName: string;
  vendorId: number;
  productId: number;
  collections: readonly HidCollection[];
}

// One input report of an open session, or (disconnected true) the session's last event.
export interface HidInputEvent {
  session: number;
  reportId: number;
  data: readonly number[];
  disconnected: boolean;
  error: string | null;
}

// Sum of reportSize x reportCount over a report's items.
export function reportBits(report: HidReport): number {
  let bits = 0;
  for (const item of report.items) bits += item.reportSize * item.reportCount;
  return bits;
}
