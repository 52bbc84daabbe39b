import { useEffect, useLayoutEffect, useRef, type KeyboardEvent, type PointerEvent } from "react";
import { translate } from "../../i18n";
import { nextTask } from "../../kit";
import type { KeyboardModel } from "../../keyboards/models";
import type { Placement } from "../placement";
import { dragOffset, keyStep, wheelPixels, wheelZoom, type Point } from "./alignmentInput";
import { PreviewEngine, type PreviewConnection } from "./previewEngine";
import type { PreviewModel } from "./previewModel";

const VISIBLE_WIDTH = 900;
const SAMPLING_WIDTH = 600;

export interface KeyboardPreviewProps {
  model: PreviewModel;
  keyboard: KeyboardModel;
  connection: PreviewConnection;
  onPlacement: (placement: Placement) => void;
  onFailure: (text: string) => void;
  onClockFallback: () => void;
}

const heightFor = (width: number, keyboard: KeyboardModel) => Math.round((width * keyboard.rows) / keyboard.columns);

// The keyboard picture the workspace shows, and the engine that drives the keyboard's LEDs from
// the same state. Dragging, the wheel and the arrow/plus/minus keys on it move the picture.
export function KeyboardPreview({ model, keyboard, connection, onPlacement, onFailure, onClockFallback }: KeyboardPreviewProps) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const engine = useRef<PreviewEngine | undefined>(undefined);
  const latest = useRef({ model, onPlacement, onFailure });
  latest.current = { model, onPlacement, onFailure };
  const drag = useRef<{ pointer: number; press: Point; start: Placement } | undefined>(undefined);
  const visibleHeight = heightFor(VISIBLE_WIDTH, keyboard);

  // Built before the first paint and rebuilt only for another connection, keyboard or fallback
  // handler; the model reaches it through update.
  useLayoutEffect(() => {
    const element = canvas.current;
    // A canvas kept in memory and drawn by the processor: one drawn through the GPU stack costs
    // about a core to repaint 20 times a second where that stack is the software renderer, and
    // holds the page up while it renders, which starves the keyboard's stream. Copying 900 pixels
    // by a few hundred to the screen is cheap on every renderer.
    const context = element?.getContext("2d", { willReadFrequently: true });
    if (!element || !context) return;
    const samplingCanvas = document.createElement("canvas");
    samplingCanvas.width = SAMPLING_WIDTH;
    samplingCanvas.height = heightFor(SAMPLING_WIDTH, keyboard);
    const samplingContext = samplingCanvas.getContext("2d", { willReadFrequently: true });
    if (!samplingContext) return;
    const current = new PreviewEngine({
      keyboard,
      connection,
      visible: { canvas: element, context },
      sampling: { canvas: samplingCanvas, context: samplingContext },
      model: latest.current.model,
      onFailure: (text) => latest.current.onFailure(text),
      onClockFallback,
    });
    engine.current = current;
    current.start();
    return () => {
      current.dispose();
      if (engine.current === current) engine.current = undefined;
    };
  }, [connection, keyboard, onClockFallback]);

  // Each new model reaches the engine in the task right after the commit that made it, and only
  // the newest of those committed meanwhile: its tick (a recompute and a paint of the preview)
  // inside the commit's own task held the page for the commit, the tick and the repaint of
  // everything the commit changed at once.
  useLayoutEffect(
    () => nextTask(() => engine.current?.update(latest.current.model, (text) => latest.current.onFailure(text))),
    [model],
  );

  // React's own wheel listener is passive and cannot keep the page from scrolling.
  useEffect(() => {
    const element = canvas.current;
    if (!element) return;
    const onWheel = (event: WheelEvent) => {
      const { model: current, onPlacement: place } = latest.current;
      if (!current.animation || event.ctrlKey || event.metaKey) return;
      event.preventDefault();
      const box = element.getBoundingClientRect();
      const pixels = wheelPixels(event.deltaY, event.deltaMode, window.innerHeight || box.height);
      place(wheelZoom(current.placement, pixels, { x: event.clientX, y: event.clientY }, box));
    };
    element.addEventListener("wheel", onWheel, { passive: false });
    return () => element.removeEventListener("wheel", onWheel);
  }, []);

  const onPointerDown = (event: PointerEvent<HTMLCanvasElement>) => {
    if (event.button !== 0 || !latest.current.model.animation) return;
    event.currentTarget.setPointerCapture(event.pointerId);
    drag.current = {
      pointer: event.pointerId,
      press: { x: event.clientX, y: event.clientY },
      start: latest.current.model.placement,
    };
  };

  const onPointerMove = (event: PointerEvent<HTMLCanvasElement>) => {
    const held = drag.current;
    if (!held || held.pointer !== event.pointerId || !latest.current.model.animation) return;
    const box = event.currentTarget.getBoundingClientRect();
    latest.current.onPlacement(dragOffset(held.start, held.press, { x: event.clientX, y: event.clientY }, box));
  };

  const endDrag = (event: PointerEvent<HTMLCanvasElement>) => {
    if (drag.current?.pointer === event.pointerId) drag.current = undefined;
  };

  const onKeyDown = (event: KeyboardEvent<HTMLCanvasElement>) => {
    const current = latest.current.model;
    if (!current.animation) return;
    const next = keyStep(current.placement, event);
    if (!next) return;
    event.preventDefault();
    latest.current.onPlacement(next);
  };

  return (
    <div className="overflow-hidden rounded-lg border border-border bg-[#111113]">
      <canvas
        ref={canvas}
        width={VISIBLE_WIDTH}
        height={visibleHeight}
        tabIndex={0}
        aria-label={translate(
          "Căn GIF trên {0} phím của {1}. Dùng phím mũi tên để di chuyển, cộng hoặc trừ để đổi kích thước.",
          [keyboard.keys.length, keyboard.name],
        )}
        aria-describedby="keyboard-config-preview-help"
        className="block w-full cursor-grab touch-none"
        style={{ aspectRatio: `${VISIBLE_WIDTH} / ${visibleHeight}` }}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={endDrag}
        onPointerCancel={endDrag}
        onKeyDown={onKeyDown}
      />
    </div>
  );
}
