// A frame whose reports go out with fixed waits, handed to the core whole: its session thread
// sends each report and waits on its own clock, so a busy page cannot stretch the frame, and each
// report still meets the rules a lone one would. For a keyboard that echoes every packet, the
// core waits for each report's echo before its wait.
import type { DesktopHidDevice } from "../../../device/desktopHid";

export interface PacedFrame {
  reportId: number;
  // Feature reports (sent with send-feature-report) rather than output reports.
  feature?: boolean;
  reports: readonly Uint8Array[];
  // Ms after each report, one per report.
  waits: readonly number[];
  // How many leading bytes of each report its echo repeats; 0 or absent: no echo is awaited.
  echo?: number;
}

// `packets` with the same wait after each, and `lastWait` after the last one.
export function evenlyPaced(
  reportId: number,
  packets: readonly Uint8Array[],
  wait: number,
  { lastWait = wait, feature = false, echo = 0 }: { lastWait?: number; feature?: boolean; echo?: number } = {},
): PacedFrame {
  const waits = packets.map((_, index) => (index === packets.length - 1 ? lastWait : wait));
  return { reportId, feature, reports: packets, waits, echo };
}

export function sendPacedFrame(device: DesktopHidDevice, frame: PacedFrame): Promise<void> {
  return device.sendPacedReports(frame.reportId, frame.reports, frame.waits, {
    feature: frame.feature ?? false,
    echo: frame.echo ?? 0,
  });
}
