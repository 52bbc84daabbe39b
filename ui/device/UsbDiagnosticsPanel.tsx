// The compatibility report of a keyboard that is not supported (or not recognised): scan every HID
// interface, pick one, read the report and save it. Only reads; nothing is written to a device.
import { Download, Usb } from "lucide-react";
import { useId, useState } from "react";
import { describeError, translate } from "../i18n";
import { Button, downloadText } from "../kit";
import { collectBrowserReport } from "./browserUsbReport";
import type { HidDiagnosticEntry } from "./hidTypes";
import { listDiagnosticInterfaces, readDiagnosticDescriptor } from "./usbDiagnostics";
import {
  USB_REPORT_FILE_NAME,
  USB_REPORT_TYPE,
  buildDescriptorReport,
  currentReportEnvironment,
  hex4,
  usbReportText,
} from "./usbReport";

export interface UsbDiagnosticsPanelProps {
  // Running inside the desktop program, whose core lists and reads the interfaces.
  desktop: boolean;
}

const usbIdOf = (vendorId: number, productId: number) => `${hex4(vendorId)}:${hex4(productId)}`;

export function UsbDiagnosticsPanel({ desktop }: UsbDiagnosticsPanelProps) {
  const [busy, setBusy] = useState(false);
  const [interfaces, setInterfaces] = useState<HidDiagnosticEntry[]>([]);
  const [reportText, setReportText] = useState("");
  const [errorText, setErrorText] = useState("");
  const groupLabel = useId();
  const reportId = useId();

  // One call at a time: the buttons are disabled while busy.
  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    try {
      await work();
    } catch (error) {
      setErrorText(describeError(error));
    } finally {
      setBusy(false);
    }
  };

  const scan = () =>
    run(async () => {
      setErrorText("");
      setReportText("");
      setInterfaces([]);
      if (!desktop) {
        const report = await collectBrowserReport(currentReportEnvironment());
        if (report) setReportText(usbReportText(report));
        return;
      }
      const found = await listDiagnosticInterfaces();
      setInterfaces(found);
      if (found.length === 0) setErrorText(translate("Không tìm thấy thiết bị HID. Hãy cắm cáp USB rồi thử lại."));
    });

  const pick = (entry: HidDiagnosticEntry) =>
    run(async () => {
      setErrorText("");
      setReportText("");
      const read = await readDiagnosticDescriptor(entry.id);
      setReportText(usbReportText(buildDescriptorReport(read, currentReportEnvironment())));
    });

  return (
    <details data-testid="usb-diagnostics" className="group rounded-md border">
      <summary className="cursor-pointer px-3 py-2 text-control font-medium">
        {translate("Kiểm tra USB (VID/PID)")}
      </summary>
      <div className="grid gap-3 px-3 pb-3">
        <p className="text-xs text-muted-foreground">
          {translate(
            "Cắm bàn phím bằng cáp USB. Quét rồi chọn giao diện của bàn phím, kể cả model chưa hỗ trợ. Chỉ đọc thông tin USB, không thay đổi đèn hay cấu hình.",
          )}
        </p>
        <Button
          variant="outline"
          size="sm"
          className="justify-self-start"
          data-testid="usb-diagnostic-scan"
          disabled={busy}
          onClick={() => void scan()}
        >
          <Usb aria-hidden="true" />
          {translate(busy ? "Đang đọc USB…" : "Quét thiết bị USB")}
        </Button>
        {interfaces.length > 0 && (
          <div role="group" aria-labelledby={groupLabel} className="grid max-h-56 gap-2 overflow-y-auto">
            <p id={groupLabel} className="text-control font-medium">
              {translate("Chọn giao diện USB")}
            </p>
            <p className="text-xs text-muted-foreground">
              {translate(
                "Chọn giao diện vendor (Usage Page bắt đầu bằng FF) để đọc report HID. Các giao diện khác chỉ hiển thị VID/PID.",
              )}
            </p>
            {interfaces.map((entry) => (
              <Button
                key={entry.id}
                variant="outline"
                size="sm"
                className="h-auto flex-col items-start gap-0.5 whitespace-normal py-2 text-left"
                data-testid="usb-diagnostic-interface"
                disabled={busy}
                onClick={() => void pick(entry)}
              >
                <span className="break-all">
                  {entry.productName} · VID:PID {usbIdOf(entry.vendorId, entry.productId)}
                </span>
                {entry.collections.map((collection, index) => (
                  <span key={index} className="font-mono text-xs text-muted-foreground">
                    Usage {usbIdOf(collection.usagePage, collection.usage)}
                  </span>
                ))}
              </Button>
            ))}
          </div>
        )}
        {errorText && (
          <p role="alert" className="text-control text-destructive">
            {errorText}
          </p>
        )}
        {reportText && (
          <>
            <p className="text-xs text-muted-foreground">
              {translate(
                "Nếu descriptorStatus là unavailable hoặc protected-interface, báo cáo chỉ có thông tin nhận dạng; chưa đọc được report HID.",
              )}
            </p>
            <label htmlFor={reportId} className="text-control font-medium">
              {translate("Báo cáo USB")}
            </label>
            <textarea
              id={reportId}
              readOnly
              data-testid="usb-diagnostic-report"
              aria-label={translate("Báo cáo USB")}
              value={reportText}
              className="form-control h-48 resize-y font-mono text-xs"
            />
            <Button
              variant="outline"
              size="sm"
              className="justify-self-start"
              data-testid="usb-diagnostic-download"
              onClick={() => downloadText(reportText, USB_REPORT_TYPE, USB_REPORT_FILE_NAME)}
            >
              <Download aria-hidden="true" />
              {translate("Tải báo cáo USB (.json)")}
            </Button>
          </>
        )}
      </div>
    </details>
  );
}
