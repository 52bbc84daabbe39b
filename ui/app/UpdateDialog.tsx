// The update dialog: what the controller is doing, and the one button that moves it on. Always
// mounted with the header, so that its mount starts the first check.
import { Download } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { invoke, isDesktopShell } from "../bridge/bridge";
import { translate } from "../i18n";
import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  dialogFocusRing,
  toast,
} from "../kit";
import type { UpdateController, UpdateError, UpdatePhase, UpdateState } from "./updateController";
import { updateController } from "./updates";
import { useLocale } from "./useLocale";
import { useUpdateState } from "./useUpdateState";

export const UPDATE_TOAST_ID = "corvessa-update";
export const UPDATE_TOAST_DURATION_MS = 12000;

export interface UpdateDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  // Installing is not allowed now: the keyboard connection is busy or not there.
  blocked: boolean;
  prepareInstall: () => Promise<void>;
  finishInstall: () => void;
  controller?: UpdateController | undefined;
}

const phaseLines: Partial<Record<UpdatePhase, string>> = {
  unsupported: "Cập nhật chỉ khả dụng trong ứng dụng desktop.",
  unconfigured: "Bản dựng này chưa được cấu hình để cập nhật.",
  checking: "Đang kiểm tra cập nhật…",
  latest: "Bạn đang dùng phiên bản mới nhất.",
  ready: "Đã tải và xác minh cập nhật. Cài đặt sẽ dừng đèn, ngắt USB và đóng ứng dụng. Cấu hình đã lưu được giữ lại.",
  preparing: "Đang dừng đèn và ngắt USB…",
  installing: "Đang mở trình cài đặt. Ứng dụng sẽ đóng và mở lại sau cập nhật.",
  installed: "Đã mở trình cài đặt. Nếu ứng dụng chưa mở lại, hãy mở Corvessa sau khi cài xong.",
};

const errorLines: Record<UpdateError, string> = {
  check: "Không kiểm tra được cập nhật. Kiểm tra mạng và thử lại.",
  download: "Không tải được hoặc chữ ký cập nhật không hợp lệ. Hãy thử lại.",
  prepare: "Chưa dừng hoặc ngắt USB an toàn. Chưa cài cập nhật; hãy thử lại.",
  install: "Không mở được trình cài đặt. Hãy kiểm tra và tải lại cập nhật.",
};

// Phases in which opening the dialog asks the feed again.
const checkOnOpen: ReadonlySet<UpdatePhase> = new Set(["idle", "error", "latest", "unsupported", "unconfigured"]);
const locking: ReadonlySet<UpdatePhase> = new Set(["preparing", "installing"]);

function downloadLine({ downloaded, total }: UpdateState): string {
  if (total === undefined || total === 0) return translate("Đang tải cập nhật…");
  return translate("Đang tải cập nhật: {0}%", [Math.min(100, Math.floor((downloaded / total) * 100))]);
}

// The program's version, asked once inside the desktop shell; unknown when the question fails.
function useProgramVersion(): string | undefined {
  const [version, setVersion] = useState<string | undefined>(undefined);
  useEffect(() => {
    if (!isDesktopShell) return;
    let current = true;
    invoke("app:version").then(
      (answer) => {
        if (current && typeof answer === "string" && answer !== "") setVersion(answer);
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, []);
  return version;
}

export function UpdateDialog({
  open,
  onOpenChange,
  blocked,
  prepareInstall,
  finishInstall,
  controller = updateController,
}: UpdateDialogProps) {
  useLocale();
  const state = useUpdateState(controller);
  const currentVersion = useProgramVersion();
  const installRunning = useRef(false);
  const openChange = useRef(onOpenChange);
  openChange.current = onOpenChange;
  const { phase, version, notes, error } = state;
  const locked = locking.has(phase);

  useEffect(() => controller.start(), [controller]);

  useEffect(() => {
    if (open && checkOnOpen.has(controller.getSnapshot().phase)) void controller.check();
  }, [open, controller]);

  const announced = phase === "available" ? version : undefined;
  useEffect(() => {
    if (announced === undefined) return;
    toast.information(translate("Có phiên bản mới {0}", [announced]), {
      id: UPDATE_TOAST_ID,
      duration: UPDATE_TOAST_DURATION_MS,
      action: { label: translate("Xem cập nhật"), onClick: () => openChange.current(true) },
    });
  }, [announced]);

  const requestOpenChange = (next: boolean) => {
    if (!next && locking.has(controller.getSnapshot().phase)) return;
    onOpenChange(next);
  };
  const refuseWhileLocked = (event: Event) => {
    if (locking.has(controller.getSnapshot().phase)) event.preventDefault();
  };

  const install = () => {
    if (installRunning.current) return;
    installRunning.current = true;
    void controller.install(prepareInstall).finally(() => {
      installRunning.current = false;
      finishInstall();
    });
  };

  const line = phaseLines[phase];
  const showVersion = version !== undefined && phase !== "error" && phase !== "installed";

  return (
    <Dialog open={open} onOpenChange={requestOpenChange}>
      <DialogContent
        data-testid="update-dialog"
        className={dialogFocusRing}
        showClose={!locked}
        onEscapeKeyDown={refuseWhileLocked}
        onInteractOutside={refuseWhileLocked}
      >
        <DialogHeader>
          <DialogTitle>{translate("Cập nhật Corvessa")}</DialogTitle>
          <DialogDescription>
            {currentVersion === undefined
              ? translate("Kiểm tra phiên bản mới của ứng dụng.")
              : translate("Phiên bản hiện tại: {0}", [currentVersion])}
          </DialogDescription>
        </DialogHeader>
        <div role="status" aria-live="polite" data-testid="update-status" className="grid gap-2 text-sm">
          {line !== undefined && <p>{translate(line)}</p>}
          {showVersion && <strong className="font-semibold">{translate("Phiên bản mới: {0}", [version])}</strong>}
          {phase === "downloading" && (
            <>
              <p>{downloadLine(state)}</p>
              <progress
                className="h-2 w-full accent-primary"
                aria-label={translate("Tiến độ tải cập nhật")}
                max={state.total || 1}
                value={state.total ? state.downloaded : undefined}
              />
            </>
          )}
        </div>
        {error !== undefined && (
          <p role="alert" className="text-sm text-destructive">
            {translate(errorLines[error])}
          </p>
        )}
        {notes !== undefined && notes !== "" && showVersion && (
          <section className="grid gap-1">
            <h3 className="text-control font-semibold">{translate("Nội dung cập nhật")}</h3>
            <div
              data-testid="update-notes"
              className="max-h-48 overflow-y-auto whitespace-pre-wrap rounded-md border p-2 text-sm text-muted-foreground"
            >
              {notes}
            </div>
          </section>
        )}
        {blocked && phase === "ready" && (
          <p className="text-sm text-muted-foreground">{translate("Chờ thao tác kết nối bàn phím hoàn tất trước khi cài.")}</p>
        )}
        <DialogFooter className="sm:justify-end">
          {phase === "available" && (
            <Button size="sm" textSize="compact" data-testid="update-download" onClick={() => void controller.download()}>
              <Download aria-hidden="true" />
              {translate("Tải bản cập nhật")}
            </Button>
          )}
          {phase === "ready" && (
            <>
              <Button variant="ghost" size="sm" textSize="compact" data-testid="update-discard" onClick={() => controller.discard()}>
                {translate("Hủy bản đã tải")}
              </Button>
              <Button size="sm" textSize="compact" data-testid="update-install" disabled={blocked} onClick={install}>
                {translate("Xác nhận cài và khởi động lại")}
              </Button>
            </>
          )}
          {(phase === "error" || phase === "latest" || phase === "idle") && (
            <Button size="sm" textSize="compact" data-testid="update-check" onClick={() => void controller.check()}>
              {translate("Kiểm tra lại")}
            </Button>
          )}
          {!locked && (
            <Button variant="outline" size="sm" textSize="compact" data-testid="update-later" onClick={() => onOpenChange(false)}>
              {translate("Để sau")}
            </Button>
          )}
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
