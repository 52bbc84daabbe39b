// The LED calibration dialog: pick a key on the layout, light one slot at a time on the keyboard
// and give the key the slot that lit it.
import { ChevronLeft, ChevronRight } from "lucide-react";
import { translate } from "../../i18n";
import type { KeyboardModel } from "../../keyboards/models";
import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  Input,
  darkPalette,
  dialogFocusRing,
  mergeClassNames,
} from "../../kit";
import type { PreviewMode } from "../engine";
import { keyName, type Calibration } from "./useCalibration";
import { slotFromField, stepSlot } from "./slotTable";

export interface LedCalibrationDialogProps {
  calibration: Calibration;
  keyboard: KeyboardModel;
  mode: PreviewMode;
  starting: boolean;
}

const percent = (value: number) => `${value * 100}%`;

export function LedCalibrationDialog(props: LedCalibrationDialogProps) {
  const { calibration } = props;
  // The panel is built only while the dialog is open: it names every key of the layout, work that
  // would otherwise be redone on each render of the workspace behind it.
  return (
    <Dialog open={calibration.state.open} onOpenChange={calibration.setOpen}>
      <DialogContent style={darkPalette} className={mergeClassNames("max-w-5xl text-foreground", dialogFocusRing)}>
        <CalibrationPanel {...props} />
      </DialogContent>
    </Dialog>
  );
}

function CalibrationPanel({ calibration, keyboard, mode, starting }: LedCalibrationDialogProps) {
  const { state } = calibration;
  const last = keyboard.ledSlots - 1;
  const empty = state.testSlot === null;
  const lighting =
    mode === "calibration"
      ? translate("Đang chiếu ô LED {0}. Các ô LED khác tắt.", [state.testSlot ?? translate("—")])
      : translate("Bấm Thử ô LED khi bạn sẵn sàng nhìn bàn phím.");
  const hint =
    keyboard.id === "hero68-he"
      ? translate("68 ô LED tương ứng 68 phím, có cả Fn và phím mũi tên.")
      : translate("Một số ô không có đèn vật lý.");

  return (
    <>
      <DialogHeader>
        <DialogTitle>{translate("Kiểm tra vị trí LED")}</DialogTitle>
        <DialogDescription>
          {translate(
            "Chọn vị trí phím trên hình rồi thử ô LED. Nếu phím thật sáng chưa đúng, đổi số ô cho tới khi khớp và gán lại.",
          )}
        </DialogDescription>
      </DialogHeader>

      <div className="overflow-x-auto">
        <div
          data-testid="calibration-layout"
          className="relative min-w-[720px] rounded-md border border-border bg-background"
          style={{ aspectRatio: `${keyboard.columns} / ${keyboard.rows}` }}
        >
          {keyboard.keys.map((key) => {
            const selected = key.id === state.selectedKey;
            return (
              <button
                key={key.id}
                type="button"
                aria-pressed={selected}
                aria-label={translate("Chọn phím {0}", [keyName(keyboard, key.id)])}
                className={mergeClassNames(
                  "absolute flex items-center justify-center overflow-hidden rounded border text-[10px]",
                  selected
                    ? "border-primary bg-primary text-primary-foreground"
                    : "border-border bg-secondary text-secondary-foreground hover:bg-accent",
                )}
                style={{
                  left: `calc(${percent(key.x / keyboard.columns)} + 2px)`,
                  top: `calc(${percent(key.y / keyboard.rows)} + 2px)`,
                  width: `calc(${percent(key.width / keyboard.columns)} - 4px)`,
                  height: `calc(${percent(1 / keyboard.rows)} - 4px)`,
                }}
                onClick={() => calibration.selectKey(key.id)}
              >
                {key.label}
              </button>
            );
          })}
        </div>
      </div>

      <div className="flex flex-wrap items-end gap-3">
        <p className="text-sm">
          {translate("Phím đang chỉnh:")} <strong>{keyName(keyboard, state.selectedKey)}</strong>
        </p>
        <label className="text-control">
          {translate("Ô LED")}
          <Input
            type="number"
            min={0}
            max={last}
            step={1}
            className="mt-1 w-24"
            value={state.testSlot ?? ""}
            onChange={(event) => calibration.setTestSlot(slotFromField(event.currentTarget.value, keyboard.ledSlots))}
          />
        </label>
        <Button
          variant="outline"
          size="sm"
          disabled={(state.testSlot ?? 0) <= 0}
          onClick={() => calibration.setTestSlot(stepSlot(state.testSlot, -1, keyboard.ledSlots))}
        >
          <ChevronLeft aria-hidden="true" />
          {translate("Ô trước")}
        </Button>
        <Button
          variant="outline"
          size="sm"
          disabled={(state.testSlot ?? 0) >= last}
          onClick={() => calibration.setTestSlot(stepSlot(state.testSlot, 1, keyboard.ledSlots))}
        >
          {translate("Ô sau")}
          <ChevronRight aria-hidden="true" />
        </Button>
        <Button size="sm" disabled={empty || starting} onClick={calibration.test}>
          {translate("Thử ô LED")}
        </Button>
        <Button size="sm" variant="secondary" disabled={empty} onClick={calibration.assign}>
          {translate("Gán cho phím")}
        </Button>
      </div>

      <p role="status" className="text-sm text-muted-foreground">
        {lighting} {hint}
      </p>

      <DialogFooter>
        <Button variant="outline" onClick={calibration.restoreFactory}>
          {translate("Bảng gốc")}
        </Button>
        <Button variant="outline" onClick={() => calibration.setOpen(false)}>
          {translate("Đóng / dừng thử")}
        </Button>
        <Button onClick={calibration.save}>{translate("Lưu bảng LED")}</Button>
      </DialogFooter>
    </>
  );
}
