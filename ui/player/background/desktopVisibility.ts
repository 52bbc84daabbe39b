// Whether the window is out of sight. The desktop shell hides the window in the notification
// area without the document ever reporting itself hidden, so the shell's own word is kept here
// and combined with the document's.

let desktopHidden = false;

// Called with the shell's latest announcement. Everything that watches the document's visibility
// is told to look again through a plain "visibilitychange" event.
export function setDesktopHidden(hidden: boolean): void {
  desktopHidden = hidden;
  document.dispatchEvent(new Event("visibilitychange"));
}

export function isPageHidden(): boolean {
  return desktopHidden || document.hidden;
}
