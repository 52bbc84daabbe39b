import * as DialogPrimitive from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import { createContext, useCallback, useContext, useLayoutEffect, useRef, useState, type ComponentProps } from "react";
import { translate } from "../i18n";
import { afterPaint } from "./afterPaint";
import { captureOpeners, focusFirstControl, registerDialogOpeners, returnFocus } from "./focusReturn";
import { mergeClassNames } from "./mergeClassNames";
import { adoptPageStyleNonce } from "./styleNonce";

adoptPageStyleNonce();

const DialogOpeners = createContext<readonly HTMLElement[]>([]);

// The primitive's root. When its `open` turns true, it notes who opened it, for its content to
// return focus to on close.
export function Dialog({ open, children, ...props }: ComponentProps<typeof DialogPrimitive.Root>) {
  const [opening, setOpening] = useState<{ open: boolean; openers: readonly HTMLElement[] }>({ open: false, openers: [] });
  const isOpen = open === true;
  if (isOpen !== opening.open) setOpening({ open: isOpen, openers: isOpen ? captureOpeners() : opening.openers });
  return (
    <DialogPrimitive.Root open={open} {...props}>
      <DialogOpeners value={opening.openers}>{children}</DialogOpeners>
    </DialogPrimitive.Root>
  );
}

export const DialogTrigger = DialogPrimitive.Trigger;
export const DialogPortal = DialogPrimitive.Portal;

// For dialog panels: every button inside shows a 2 px ring-coloured outline at 2 px offset while it
// has keyboard focus, whatever other outline rules say.
export const dialogFocusRing =
  "[&_button:focus-visible]:outline-2! [&_button:focus-visible]:outline-solid! [&_button:focus-visible]:outline-ring! [&_button:focus-visible]:outline-offset-2!";

export function DialogOverlay({ className, ...props }: ComponentProps<typeof DialogPrimitive.Overlay>) {
  return (
    <DialogPrimitive.Overlay className={mergeClassNames("fixed inset-0 z-50 bg-black/60", className)} {...props} />
  );
}

export interface DialogContentProps extends ComponentProps<typeof DialogPrimitive.Content> {
  overlayClassName?: string | undefined;
  // False for a dialog that must not be closed right now.
  showClose?: boolean | undefined;
}

export function DialogContent({ overlayClassName, ...props }: DialogContentProps) {
  return (
    <DialogPortal>
      <DialogOverlay className={overlayClassName} />
      <OpenDialogContent {...props} />
    </DialogPortal>
  );
}

function OpenDialogContent({
  className,
  showClose = true,
  children,
  onCloseAutoFocus,
  onOpenAutoFocus,
  ref,
  ...props
}: Omit<DialogContentProps, "overlayClassName">) {
  const close = translate("Đóng");
  const openers = useContext(DialogOpeners);
  const content = useRef<HTMLDivElement | null>(null);
  const setContent = useCallback(
    (element: HTMLDivElement | null) => {
      content.current = element;
      if (typeof ref === "function") ref(element);
      else if (ref) ref.current = element;
    },
    [ref],
  );
  useLayoutEffect(() => {
    if (content.current) registerDialogOpeners(content.current, openers);
  }, [openers]);
  return (
    <DialogPrimitive.Content
      ref={setContent}
      className={mergeClassNames(
        "fixed left-[50%] top-[50%] z-50 grid max-h-[calc(100dvh-2rem)] w-[calc(100%_-_2rem)] max-w-lg overflow-y-auto rounded-lg translate-x-[-50%] translate-y-[-50%] gap-4 border bg-background p-6 shadow-sm",
        className,
      )}
      // Both focus moves wait for the frame that shows or hides the dialog: a focus makes the engine
      // restyle and lay out the whole page at once, which inside the opening or closing task held
      // the page (and the keyboard's frames) for one long stretch instead of two short ones.
      onOpenAutoFocus={(event) => {
        onOpenAutoFocus?.(event);
        if (event.defaultPrevented || !(event.currentTarget instanceof HTMLElement)) return;
        event.preventDefault();
        const container = event.currentTarget;
        // Keys pressed before then reach no control, not the one that opened the dialog.
        const opener = document.activeElement;
        if (opener instanceof HTMLElement && !container.contains(opener)) opener.blur();
        afterPaint(() => focusFirstControl(container));
      }}
      onCloseAutoFocus={(event) => {
        onCloseAutoFocus?.(event);
        // A dialog opened through its trigger (uncontrolled) returns to it as the primitive does.
        if (event.defaultPrevented || openers.length === 0) return;
        event.preventDefault();
        afterPaint(() => returnFocus(openers));
      }}
      {...props}
    >
      {children}
      {showClose && <DialogPrimitive.Close
        title={close}
        className="absolute right-2 top-2 inline-flex size-9 items-center justify-center rounded-md opacity-70 ring-offset-background hover:opacity-100 focus:outline-none focus:ring-2 focus:ring-ring focus:ring-offset-2 disabled:pointer-events-none data-[state=open]:bg-accent data-[state=open]:text-muted-foreground"
      >
        <X className="size-4" aria-hidden="true" />
        <span className="sr-only">{close}</span>
      </DialogPrimitive.Close>}
    </DialogPrimitive.Content>
  );
}

export function DialogHeader({ className, ...props }: ComponentProps<"div">) {
  return (
    <div className={mergeClassNames("flex flex-col space-y-1.5 pr-6 text-center sm:text-left", className)} {...props} />
  );
}

export function DialogFooter({ className, ...props }: ComponentProps<"div">) {
  return (
    <div className={mergeClassNames("flex flex-col-reverse gap-2 sm:flex-row sm:justify-end", className)} {...props} />
  );
}

export function DialogTitle({ className, ...props }: ComponentProps<typeof DialogPrimitive.Title>) {
  return (
    <DialogPrimitive.Title
      className={mergeClassNames("text-card-title font-semibold tracking-tight", className)}
      {...props}
    />
  );
}

export function DialogDescription({ className, ...props }: ComponentProps<typeof DialogPrimitive.Description>) {
  return (
    <DialogPrimitive.Description className={mergeClassNames("text-sm text-muted-foreground", className)} {...props} />
  );
}
