import * as DialogPrimitive from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import type { ComponentProps } from "react";
import { translate } from "../i18n";
import { mergeClassNames } from "./mergeClassNames";
import { adoptPageStyleNonce } from "./styleNonce";

adoptPageStyleNonce();

export const Dialog = DialogPrimitive.Root;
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

export function DialogContent({ className, overlayClassName, showClose = true, children, ...props }: DialogContentProps) {
  const close = translate("Đóng");
  return (
    <DialogPortal>
      <DialogOverlay className={overlayClassName} />
      <DialogPrimitive.Content
        className={mergeClassNames(
          "fixed left-[50%] top-[50%] z-50 grid max-h-[calc(100dvh-2rem)] w-[calc(100%_-_2rem)] max-w-lg overflow-y-auto rounded-lg translate-x-[-50%] translate-y-[-50%] gap-4 border bg-background p-6 shadow-sm",
          className,
        )}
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
    </DialogPortal>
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
