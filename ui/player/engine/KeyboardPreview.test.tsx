import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { localeStore } from "../../i18n";
import { WIN60_MODEL, type LedFrame } from "../../keyboards/models";
import type { DecodedAnimation } from "../decode";
import { DEFAULT_PLACEMENT, type Placement } from "../placement";
import { KeyboardPreview } from "./KeyboardPreview";
import type { PreviewConnection } from "./previewEngine";
import type { PreviewModel } from "./previewModel";

// A 2D context that accepts every drawing call and reads back black pixels.
function recordingContext(canvas: HTMLCanvasElement): CanvasRenderingContext2D {
  const state: Record<string | symbol, unknown> = { canvas };
  return new Proxy(state, {
    get(target, name) {
      if (name in target) return target[name];
      if (name === "getImageData") {
        return (_x: number, _y: number, w: number, h: number) => ({ width: w, height: h, data: new Uint8ClampedArray(w * h * 4) });
      }
      if (name === "measureText") return () => ({ width: 0 });
      return () => {};
    },
    set(target, name, value) {
      target[name] = value;
      return true;
    },
  }) as unknown as CanvasRenderingContext2D;
}

const animation: DecodedAnimation = {
  name: "a.gif",
  width: 60,
  height: 20,
  frames: [{ bitmap: { width: 60, height: 20, close() {} } as unknown as ImageBitmap, duration: 100 }],
  ends: [100],
  duration: 100,
  bounds: [0, 0, 1, 1],
};

const connection: PreviewConnection = { streaming: false, pushFrame: () => {}, subscribe: () => () => {} };

function model(overrides: Partial<PreviewModel> = {}): PreviewModel {
  return {
    animation,
    placement: DEFAULT_PLACEMENT,
    mapping: WIN60_MODEL.mapping,
    brightness: 100,
    speed: 1,
    playing: true,
    mode: "gif",
    color: [255, 255, 255],
    slot: null,
    selectedKey: 0,
    imageView: true,
    ...overrides,
  };
}

function show(overrides: Partial<PreviewModel> = {}) {
  const placements: Placement[] = [];
  const failures: string[] = [];
  render(
    <KeyboardPreview
      model={model(overrides)}
      keyboard={WIN60_MODEL}
      connection={connection}
      onPlacement={(placement) => placements.push(placement)}
      onFailure={(text) => failures.push(text)}
      onClockFallback={() => {}}
    />,
  );
  const canvas = document.querySelector("canvas") as HTMLCanvasElement;
  canvas.getBoundingClientRect = () => ({ left: 0, top: 0, width: 900, height: 300, right: 900, bottom: 300, x: 0, y: 0, toJSON() {} });
  return { canvas, placements, failures };
}

// jsdom has no PointerEvent: a mouse event of the pointer type with its pointer id.
function pointer(canvas: HTMLCanvasElement, type: string, init: MouseEventInit & { pointerId: number }) {
  const event = new MouseEvent(type, { bubbles: true, cancelable: true, ...init });
  Object.defineProperty(event, "pointerId", { value: init.pointerId });
  canvas.dispatchEvent(event);
}

function wheel(canvas: HTMLCanvasElement, init: WheelEventInit) {
  const event = new WheelEvent("wheel", { bubbles: true, cancelable: true, ...init });
  canvas.dispatchEvent(event);
  return event;
}

describe("KeyboardPreview", () => {
  beforeEach(() => {
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (this: HTMLCanvasElement) {
      return recordingContext(this);
    } as never);
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    localeStore.current = undefined;
  });

  it("is a focusable, labelled canvas of 900 pixels' width in the keyboard's proportions", () => {
    localeStore.current = "en";
    const { canvas, failures } = show();
    expect(canvas.width).toBe(900);
    expect(canvas.height).toBe(Math.round((900 * WIN60_MODEL.rows) / WIN60_MODEL.columns));
    expect(canvas.tabIndex).toBe(0);
    expect(canvas.getAttribute("aria-describedby")).toBe("keyboard-config-preview-help");
    expect(screen.getByLabelText(
      `Place a GIF over ${WIN60_MODEL.keys.length} keys on ${WIN60_MODEL.name}. Use arrow keys to move and plus/minus to resize.`,
    )).toBe(canvas);
    expect(failures).toEqual([]);
  });

  it("zooms about the cursor with the wheel, lines counted in pixels, and leaves Ctrl and Meta to the page", () => {
    const { canvas, placements } = show();
    for (const modifier of [{ ctrlKey: true }, { metaKey: true }]) {
      expect(wheel(canvas, { deltaY: 100, clientX: 450, clientY: 150, ...modifier }).defaultPrevented).toBe(false);
    }
    expect(placements).toEqual([]);

    expect(wheel(canvas, { deltaY: 3, deltaMode: 1, clientX: 450, clientY: 150 }).defaultPrevented).toBe(true);
    expect(placements).toHaveLength(1);
    expect(placements[0]?.zoom).toBeCloseTo(100 * Math.exp(-48 * 0.0015), 12);
    expect(placements[0]?.x).toBeCloseTo(0, 12);
    expect(placements[0]?.y).toBeCloseTo(0, 12);
  });

  it("moves with the arrow keys and resizes with plus and minus, leaving other keys alone", () => {
    const { canvas, placements } = show();
    expect(fireEvent.keyDown(canvas, { key: "ArrowRight", shiftKey: true })).toBe(false);
    expect(fireEvent.keyDown(canvas, { key: "-" })).toBe(false);
    expect(fireEvent.keyDown(canvas, { key: "Tab" })).toBe(true);
    expect(fireEvent.keyDown(canvas, { key: "ArrowUp", ctrlKey: true })).toBe(true);
    expect(placements.map(({ x, zoom }) => [x, zoom])).toEqual([
      [10, 100],
      [0, 90],
    ]);
  });

  it("drags with the primary button, in percent of the displayed box", () => {
    const { canvas, placements } = show();
    canvas.setPointerCapture = vi.fn();
    pointer(canvas, "pointerdown", { button: 2, pointerId: 1, clientX: 100, clientY: 100 });
    pointer(canvas, "pointermove", { pointerId: 1, clientX: 190, clientY: 100 });
    expect(placements).toEqual([]);
    pointer(canvas, "pointerdown", { button: 0, pointerId: 1, clientX: 100, clientY: 100 });
    expect(canvas.setPointerCapture).toHaveBeenCalledWith(1);
    pointer(canvas, "pointermove", { pointerId: 1, clientX: 190, clientY: 130 });
    pointer(canvas, "pointerup", { pointerId: 1 });
    pointer(canvas, "pointermove", { pointerId: 1, clientX: 500, clientY: 100 });
    expect(placements.map(({ x, y }) => [x, y])).toEqual([[10, 10]]);
  });

  // A new model's tick (a recompute, a paint and the push) runs in the task after the commit that
  // made it, so that it does not hold the page together with the commit and the repaint.
  it("hands the engine the newest model in the task after the commit, not inside it", async () => {
    const pushed: LedFrame[] = [];
    const streaming: PreviewConnection = { streaming: true, pushFrame: (frame) => pushed.push(frame), subscribe: () => () => {} };
    // Stable handlers, as the workspace gives: a new fallback handler builds a new engine.
    const nothing = () => {};
    const preview = (color: [number, number, number]) => (
      <KeyboardPreview
        model={model({ mode: "solid", color })}
        keyboard={WIN60_MODEL}
        connection={streaming}
        onPlacement={nothing}
        onFailure={nothing}
        onClockFallback={nothing}
      />
    );
    // Esc's factory slot.
    const escOf = (frame: LedFrame | undefined) => (frame ? [...frame.subarray(3 * 22, 3 * 22 + 3)] : undefined);
    const view = render(preview([255, 0, 0]));
    expect(escOf(pushed.at(-1))).toEqual([255, 0, 0]);

    view.rerender(preview([0, 255, 0]));
    view.rerender(preview([0, 0, 255]));
    expect(escOf(pushed.at(-1))).toEqual([255, 0, 0]);
    const before = pushed.length;
    await vi.waitFor(() => expect(escOf(pushed.at(-1))).toEqual([0, 0, 255]), { timeout: 5000 });
    expect(pushed.slice(before).map(escOf)).not.toContainEqual([0, 255, 0]);
  });

  it("without an animation takes no input at all", () => {
    const { canvas, placements } = show({ animation: null });
    expect(wheel(canvas, { deltaY: 100 }).defaultPrevented).toBe(false);
    expect(fireEvent.keyDown(canvas, { key: "ArrowLeft" })).toBe(true);
    canvas.setPointerCapture = vi.fn();
    pointer(canvas, "pointerdown", { button: 0, pointerId: 1 });
    expect(canvas.setPointerCapture).not.toHaveBeenCalled();
    expect(placements).toEqual([]);
  });
});
