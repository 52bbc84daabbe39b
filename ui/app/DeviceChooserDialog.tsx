import type { HidDeviceEntry } from "../device/hidTypes";
import { translate } from "../i18n";
import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "../kit";

const hex4 = (value: number) => value.toString(16).toUpperCase().padStart(4, "0");

// "USB Keyboard · 2E3C:C365 · Thiết bị 1"
export function deviceLabel(entry: HidDeviceEntry, position: number): string {
  return `${entry.productName} · ${hex4(entry.vendorId)}:${hex4(entry.productId)} ${translate("· Thiết bị")} ${position}`;
}

export interface DeviceChooserDialogProps {
  offered: readonly HidDeviceEntry[];
  // Called once per request: with the entry chosen, or nothing when the user declined.
  onChoose: (entry: HidDeviceEntry | undefined) => void;
}

// Open while entries are offered, even a single one: the user confirms which interface is used.
// Escape, a click outside and the close button all count as declining.
export function DeviceChooserDialog({ offered, onChoose }: DeviceChooserDialogProps) {
  return (
    <Dialog open={offered.length > 0} onOpenChange={(open) => !open && onChoose(undefined)}>
      <DialogContent data-testid="device-chooser">
        <DialogHeader>
          <DialogTitle>{translate("Chọn bàn phím")}</DialogTitle>
          <DialogDescription>
            {translate("Chỉ hiển thị giao diện USB tương thích. App sẽ kiểm tra mẫu trước khi cho phát.")}
          </DialogDescription>
        </DialogHeader>
        <div className="grid gap-2">
          {offered.map((entry, index) => (
            <Button
              key={entry.id}
              variant="outline"
              className="h-auto w-full whitespace-normal py-2 text-left"
              onClick={() => onChoose(entry)}
            >
              {deviceLabel(entry, index + 1)}
            </Button>
          ))}
        </div>
        <DialogFooter>
          <Button variant="ghost" data-testid="cancel-device" onClick={() => onChoose(undefined)}>
            {translate("Hủy kết nối")}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
