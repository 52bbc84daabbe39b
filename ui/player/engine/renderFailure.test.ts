import { describe, expect, it } from "vitest";
import { normalizeMessage } from "../../i18n";
import { FailureLatch, renderErrorTag } from "./renderFailure";

class NamedError extends Error {
  constructor(name: string) {
    super("secret detail");
    this.name = name;
  }
}

describe("renderErrorTag", () => {
  it.each<[string, unknown, unknown, number, number, string]>([
    ["a plain error", new Error("x"), "gif", 3, 12, "source=Error; mode=gif; frame=3; frames=12"],
    ["a TypeError", new TypeError("x"), "solid", -1, 0, "source=TypeError; mode=solid; frame=-1; frames=0"],
    ["a RangeError", new RangeError("x"), "calibration", 0, 1, "source=RangeError; mode=calibration; frame=0; frames=1"],
    ["a DOMException", new DOMException("x", "InvalidStateError"), "none", 1, 2, "source=InvalidStateError; mode=none; frame=1; frames=2"],
    ["a security refusal", new DOMException("x", "SecurityError"), "gif", 0, 1, "source=SecurityError; mode=gif; frame=0; frames=1"],
    ["another error name", new NamedError("AbortError"), "gif", 0, 1, "source=unknown; mode=gif; frame=0; frames=1"],
    ["a thrown string", "Error", "gif", 0, 1, "source=unknown; mode=gif; frame=0; frames=1"],
    ["an unknown mode", new Error(), "rainbow", 2.9, 7.5, "source=Error; mode=none; frame=2; frames=7"],
    ["numbers out of range", new Error(), "gif", -5, -3, "source=Error; mode=gif; frame=-1; frames=0"],
    ["numbers too large", new Error(), "gif", 1e12, 1e21, "source=Error; mode=gif; frame=999999999; frames=999999999"],
    ["numbers not finite", new Error(), "gif", Number.NaN, Number.POSITIVE_INFINITY, "source=Error; mode=gif; frame=-1; frames=0"],
    ["a negative fraction", new Error(), "gif", -0.5, 0, "source=Error; mode=gif; frame=0; frames=0"],
  ])("%s", (_, error, mode, frame, frames, fields) => {
    const text = renderErrorTag(error, mode, frame, frames);
    expect(text).toBe(`HID_FRAME_RENDER [Previewv1 ${fields}]`);
    // The message layer recognises every tag it writes.
    expect(normalizeMessage(text)).toBe(`Không dựng được khung màu. Hãy mở lại ảnh hoặc GIF. [Previewv1 ${fields}]`);
  });
});

describe("FailureLatch", () => {
  it("holds until the mode or the animation (by identity) changes", () => {
    const animation = { frames: [] };
    const latch = new FailureLatch<object>();
    latch.set("gif", animation);
    for (const [mode, other] of [
      ["gif", animation],
      ["gif", animation],
    ] as const) {
      latch.release(mode, other);
      expect(latch.isSet).toBe(true);
    }
    latch.release("gif", { frames: [] });
    expect(latch.isSet).toBe(false);

    latch.set("gif", animation);
    latch.release("none", animation);
    expect(latch.isSet).toBe(false);

    latch.set("solid", undefined);
    latch.release("solid", undefined);
    expect(latch.isSet).toBe(true);
  });
});
