import { useEffect, useRef, useState } from "react";
import { invoke, isDesktopShell, listen } from "../bridge/bridge";
import { translate } from "../i18n";
import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, toast } from "../kit";
import { ExitProcedure, setDesktopHidden } from "../player/background";

// The interface's answer to the window's close button and the tray's "quit": keep running in the
// notification area, or quit after the keyboard has been released.
export function BackgroundDialog() {
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const current = useRef(false);
  // The quit action of this mount; emptied on unmount so that a late click does nothing.
  const quit = useRef<(() => void) | undefined>(undefined);

  useEffect(() => {
    if (!isDesktopShell) return;
    current.current = true;
    const procedure = new ExitProcedure({
      exit: () => invoke("desktop_exit"),
      onStart: () => setBusy(true),
      onFailure: () => {
        if (!current.current) return;
        setBusy(false);
        toast.error(translate("Không thể thoát ứng dụng. Hãy thử lại."));
      },
    });
    quit.current = () => void procedure.run();
    const subscriptions = [
      listen("desktop-close", () => {
        if (current.current && !procedure.isRunning) setOpen(true);
      }),
      listen("desktop-quit", () => {
        if (current.current) void procedure.run();
      }),
      listen<unknown>("desktop-visibility", (shown) => {
        if (current.current) setDesktopHidden(shown !== true);
      }),
    ];
    return () => {
      current.current = false;
      quit.current = undefined;
      // A subscription still being set up is ended as soon as it is in place.
      for (const subscription of subscriptions) void subscription.then((unlisten) => unlisten(), () => {});
    };
  }, []);

  const hide = async () => {
    setBusy(true);
    try {
      await invoke("desktop_hide");
      if (current.current) setOpen(false);
    } catch {
      if (current.current) toast.error(translate("Không thể ẩn ứng dụng. Hãy thử lại."));
    } finally {
      if (current.current) setBusy(false);
    }
  };

  // Escape, a click outside and the close button all come through here; none may close the
  // dialog while a hide or a quit is in progress.
  const onOpenChange = (next: boolean) => {
    if (!busy) setOpen(next);
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent data-testid="background-dialog">
        <DialogHeader>
          <DialogTitle>{translate("Ứng dụng sẽ tiếp tục chạy ngầm")}</DialogTitle>
          <DialogDescription>
            {translate(
              "Corvessa sẽ chạy ngầm hệ thống cạnh đồng hồ và tiếp tục phát LED nếu đang phát. Nhấn biểu tượng ở khay để mở lại, hoặc chọn Thoát để đóng hẳn.",
            )}
          </DialogDescription>
        </DialogHeader>
        <DialogFooter className="flex-row flex-wrap justify-end">
          <Button variant="ghost" disabled={busy} onClick={() => setOpen(false)}>
            {translate("Hủy")}
          </Button>
          <Button variant="outline" disabled={busy} onClick={() => quit.current?.()}>
            {translate("Thoát hẳn")}
          </Button>
          <Button disabled={busy} onClick={() => void hide()}>
            {translate("Chạy ngầm")}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
