// A frame that cannot be built is reported once, with a tag that says where it failed, and
// nothing more is rendered or pushed until the user changes the mode or opens another picture.

const KNOWN_SOURCES = new Set(["Error", "TypeError", "RangeError", "InvalidStateError", "SecurityError"]);
const KNOWN_MODES = new Set(["none", "gif", "solid", "calibration"]);
const MAX_COUNT = 999_999_999;

function wholeNumber(value: number, min: number): number {
  if (!Number.isFinite(value)) return min;
  return Math.min(MAX_COUNT, Math.max(min, Math.trunc(value)));
}

// DOMException is an error object with a name in every engine, whether or not it inherits Error.
function sourceOf(error: unknown): string {
  if (!(error instanceof Error) && !(typeof DOMException === "function" && error instanceof DOMException)) {
    return "unknown";
  }
  return KNOWN_SOURCES.has(error.name) ? error.name : "unknown";
}

// The failure text: the code and a tag of fixed grammar that the message layer recognises, with
// nothing from the error's own message in it.
export function renderErrorTag(error: unknown, mode: unknown, frame: number, frames: number): string {
  const shownMode = typeof mode === "string" && KNOWN_MODES.has(mode) ? mode : "none";
  return (
    `HID_FRAME_RENDER [Previewv1 source=${sourceOf(error)}; mode=${shownMode}; ` +
    `frame=${wholeNumber(frame, -1)}; frames=${wholeNumber(frames, 0)}]`
  );
}

// Held after a failure for as long as the model keeps the mode and the animation it failed with.
export class FailureLatch<Animation> {
  private held: { mode: string; animation: Animation | undefined } | undefined;

  get isSet(): boolean {
    return this.held !== undefined;
  }

  set(mode: string, animation: Animation | undefined): void {
    this.held = { mode, animation };
  }

  // Lets go once the mode or the animation (by identity) has changed.
  release(mode: string, animation: Animation | undefined): void {
    if (this.held && (this.held.mode !== mode || this.held.animation !== animation)) this.held = undefined;
  }
}
