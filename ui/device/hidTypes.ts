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

// What "hid_diagnostic_descriptor" may find: the descriptor was read and parsed ("read"), the interface
// is a standard one that is never opened ("protected-interface"), or it could not be opened, read
// or parsed ("unavailable"). Every entry of "hid_diagnostic_list" is "not-read".
export type DescriptorStatus = "not-read" | "read" | "unavailable" | "protected-interface";

// One HID interface of the diagnostics commands: listed or not, supported or not.
export interface HidDiagnosticEntry extends HidDeviceEntry {
  descriptorStatus: DescriptorStatus;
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
