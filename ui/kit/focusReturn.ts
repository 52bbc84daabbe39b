// Where focus goes when a dialog opens (its first control) and when it closes: back to the control
// that opened it. The dialogs of this program are opened by their screens' own state (a button, a
// file input, an event of the core), so the dialog primitive knows no trigger and would leave focus
// on the page's body.
//
// A dialog remembers, as it opens, the control that had focus (or, when a click or a disabled state
// had taken focus from it, the last control that had it) and, when that control lies inside another
// dialog, that dialog's own opener after it: a dialog opened from a dialog that closes at the same
// time (the update dialog from settings) returns to the first of them still on the page.

const openersOfDialog = new WeakMap<Element, readonly HTMLElement[]>();
let lastFocused: HTMLElement | undefined;

// How long a return waits for its control to be enabled again (a button that is disabled while the
// operation the dialog belonged to finishes, such as connecting a keyboard).
const FOCUS_RETURN_WAIT_MS = 10_000;

if (typeof document !== "undefined") {
  document.addEventListener(
    "focusin",
    (event) => {
      if (event.target instanceof HTMLElement) lastFocused = event.target;
    },
    true,
  );
}

function isPageItself(element: Element | null): boolean {
  return element === null || element === document.body || element === document.documentElement;
}

// The controls to return to, nearest first. Called while the render that opens the dialog runs,
// before anything of that render reaches the page: a dialog closed by the same render is still there.
export function captureOpeners(): readonly HTMLElement[] {
  const active = document.activeElement;
  const opener = active instanceof HTMLElement && !isPageItself(active) ? active : lastFocused;
  if (!opener || !opener.isConnected) return [];
  const enclosing = opener.closest('[role="dialog"], [role="alertdialog"]');
  const outer = enclosing ? (openersOfDialog.get(enclosing) ?? []) : [];
  return [opener, ...outer];
}

// Lets dialogs opened from inside this one find its openers.
export function registerDialogOpeners(content: Element, openers: readonly HTMLElement[]): void {
  openersOfDialog.set(content, openers);
}

let pending: (() => void) | undefined;

// Focuses the first opener still on the page, unless something else took focus in the meantime
// (another dialog, a screen that focuses its own heading). A disabled opener is focused as soon as it
// is enabled again, for at most FOCUS_RETURN_WAIT_MS, and only while nothing else took focus.
export function returnFocus(openers: readonly HTMLElement[]): void {
  pending?.();
  const target = openers.find((element) => element.isConnected);
  if (!target || !isPageItself(document.activeElement)) return;
  if (!target.matches(":disabled")) {
    target.focus();
    return;
  }
  const observer = new MutationObserver(() => {
    if (!target.isConnected || !isPageItself(document.activeElement)) return stop();
    if (target.matches(":disabled")) return;
    stop();
    target.focus();
  });
  const timer = setTimeout(() => stop(), FOCUS_RETURN_WAIT_MS);
  // The user moved on: their focus or click wins over a late return.
  const moved = () => stop();
  const stop = () => {
    observer.disconnect();
    clearTimeout(timer);
    document.removeEventListener("focusin", moved, true);
    document.removeEventListener("pointerdown", moved, true);
    if (pending === stop) pending = undefined;
  };
  observer.observe(target, { attributes: true, attributeFilter: ["disabled"] });
  document.addEventListener("focusin", moved, true);
  document.addEventListener("pointerdown", moved, true);
  pending = stop;
}

// Where focus goes when a dialog opens: its first control that takes focus from the keyboard, links
// passed over, the text of a field selected; the dialog itself when it has none. Nothing moves when
// the dialog has gone or focus is already inside it.
export function focusFirstControl(container: HTMLElement): void {
  if (!container.isConnected || container.contains(document.activeElement)) return;
  const walker = document.createTreeWalker(container, NodeFilter.SHOW_ELEMENT, {
    acceptNode: (node) => {
      if (!(node instanceof HTMLElement) || node instanceof HTMLAnchorElement) return NodeFilter.FILTER_SKIP;
      const hiddenInput = node instanceof HTMLInputElement && node.type === "hidden";
      if (hiddenInput || node.hidden || node.matches(":disabled")) return NodeFilter.FILTER_SKIP;
      return node.tabIndex >= 0 ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP;
    },
  });
  const before = document.activeElement;
  for (let node = walker.nextNode(); node instanceof HTMLElement; node = walker.nextNode()) {
    node.focus({ preventScroll: true });
    if (document.activeElement !== before) {
      if (node instanceof HTMLInputElement) node.select();
      return;
    }
  }
  container.focus({ preventScroll: true });
}
