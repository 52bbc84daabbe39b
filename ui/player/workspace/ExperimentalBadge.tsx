// The "experimental" button beside the layout label, its pop-over note, and the banner that
// repeats the note once a keyboard of the model is connected, until the user puts it away.
import { TriangleAlert } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { translate } from "../../i18n";
import { experimentalNote, experimentalStorageKey, dismissNote, isNoteDismissed } from "../../keyboards/experimentalNotes";
import type { KeyboardModel } from "../../keyboards/models";
import { Button } from "../../kit";

export interface ExperimentalBadgeProps {
  readonly keyboard: KeyboardModel;
  readonly connected: boolean;
}

export function ExperimentalBadge({ keyboard, connected }: ExperimentalBadgeProps) {
  const note = experimentalNote(keyboard);
  const storageKey = experimentalStorageKey(keyboard);
  const [open, setOpen] = useState(false);
  const [banner, setBanner] = useState(false);
  const root = useRef<HTMLSpanElement>(null);
  const label = translate("Thử nghiệm");

  // Shown on connection unless put away; a disconnection leaves it as it is.
  useEffect(() => {
    if (connected && note !== undefined && !isNoteDismissed(storageKey)) setBanner(true);
  }, [connected, storageKey, note]);

  useEffect(() => {
    if (!open) return undefined;
    const onPointerDown = (event: PointerEvent) => {
      if (!root.current?.contains(event.target as Node)) setOpen(false);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") setOpen(false);
    };
    document.addEventListener("pointerdown", onPointerDown);
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown);
      document.removeEventListener("keydown", onKeyDown);
    };
  }, [open]);

  if (note === undefined) return null;

  return (
    <>
      <span ref={root} className="relative inline-flex">
        <button
          type="button"
          data-testid="experimental-badge"
          title={label}
          aria-expanded={open}
          onClick={() => setOpen((value) => !value)}
          className="inline-flex items-center gap-1 rounded-md px-2 py-1 text-xs font-medium text-warning hover:bg-warning-soft focus-visible:outline focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-warning"
        >
          <TriangleAlert aria-hidden="true" size={14} />
          {label}
        </button>
        {open && (
          <div
            data-testid="experimental-note"
            role="dialog"
            aria-label={label}
            className="fixed left-1/2 top-1/2 z-50 w-[min(440px,calc(100vw-2rem))] max-h-[calc(100vh-2rem)] -translate-x-1/2 -translate-y-1/2 space-y-3 overflow-y-auto rounded-lg border border-warning-border bg-warning-soft p-4 text-sm text-warning shadow-lg"
          >
            <p>{note}</p>
            <Button variant="outline" size="sm" onClick={() => setOpen(false)}>
              {translate("Đóng")}
            </Button>
          </div>
        )}
      </span>
      {banner && (
        <div
          role="status"
          data-testid="experimental-banner"
          className="order-last flex basis-full flex-wrap items-start justify-between gap-2 rounded-md border border-warning-border bg-warning-soft p-3 text-sm text-warning"
        >
          <p className="min-w-0 flex-1">{note}</p>
          <Button
            variant="ghost"
            size="sm"
            onClick={() => {
              dismissNote(storageKey);
              setBanner(false);
            }}
          >
            {translate("Thu gọn cảnh báo")}
          </Button>
        </div>
      )}
    </>
  );
}
