// Where the picker's list opens: under the trigger, right-aligned to it, kept inside the window.
export interface PopupBox {
  top: number;
  left: number;
  width: number;
  maxHeight: number;
}

export const INITIAL_POPUP_BOX: PopupBox = { top: 0, left: 0, width: 320, maxHeight: 400 };

type TriggerRect = Pick<DOMRect, "width" | "right" | "bottom">;

export function popupPlacement(trigger: TriggerRect, windowWidth: number, windowHeight: number): PopupBox {
  const width = Math.min(Math.max(trigger.width, 328), windowWidth - 24);
  const left = Math.max(Math.min(trigger.right - width, windowWidth - width - 12), 12);
  const maxHeight = Math.max(Math.min(windowHeight - trigger.bottom - 20, 420), 0);
  return { top: trigger.bottom + 8, left, width, maxHeight };
}
