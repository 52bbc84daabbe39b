import { afterEach, describe, expect, it, vi } from "vitest";
import type { ConnectionEvent } from "../../keyboards/adapters/types";
import { buildLedFrame, ledTestFrame } from "../../keyboards/ledFrames";
import { WIN60_MODEL, type KeyColors, type Rgb } from "../../keyboards/models";
import type { DecodedAnimation } from "../decode";
import { DEFAULT_PLACEMENT } from "../placement";
import { frameAt } from "../sampler";
import { PreviewEngine, type PreviewOperations } from "./previewEngine";
import type { PreviewModel } from "./previewModel";

const KEYBOARD = WIN60_MODEL;
const KEY_IDS = KEYBOARD.keys.map((key) => key.id);

// A decoded animation whose frame i is a flat picture in colour [10 (i + 1), 0, 0], 100 ms each.
function animation(frames: number, duration = 100): DecodedAnimation {
  return {
    name: `anim-${frames}`,
    width: 60,
    height: 20,
    frames: Array.from({ length: frames }, (_, i) => ({
      bitmap: { color: [10 * (i + 1), 0, 0] } as unknown as ImageBitmap,
      duration,
    })),
    ends: Array.from({ length: frames }, (_, i) => (i + 1) * duration),
    duration: frames * duration,
    bounds: [0, 0, 1, 1],
  };
}

function everyKey(color: Rgb): KeyColors {
  return Object.fromEntries(KEY_IDS.map((id) => [id, color]));
}

// The picture operations over a pretend canvas that only remembers its flat colour.
function pictureOps() {
  const log = { draws: [] as number[], samples: 0, paints: [] as { colors: KeyColors; showImage: boolean; factor: number }[] };
  let canvasColor: Rgb = [0, 0, 0];
  let fail: Error | undefined;
  const operations: PreviewOperations = {
    frameAt,
    drawFrame: (_context, frame) => {
      canvasColor = (frame.bitmap as unknown as { color: Rgb }).color;
      log.draws.push(canvasColor[0] / 10 - 1);
    },
    sampleFrame: (_context, mapping, options, keyboard) => {
      log.samples++;
      if (fail) throw fail;
      const factor = options.brightness ?? 1;
      const colors = everyKey(canvasColor.map((c) => Math.round(c * factor)) as unknown as Rgb);
      return { colors, rgb: buildLedFrame(colors, mapping, keyboard) };
    },
    paintPreview: (_context, _image, colors, showImage, factor) => {
      log.paints.push({ colors, showImage: showImage ?? false, factor: factor ?? 1 });
    },
  };
  return { operations, log, failWith: (error: Error | undefined) => (fail = error) };
}

function surface(width: number, height: number) {
  const fills: string[] = [];
  const context = {
    fillStyle: "",
    fillRect(this: { fillStyle: string }) {
      fills.push(this.fillStyle);
    },
  } as unknown as CanvasRenderingContext2D;
  return { canvas: { width, height }, context, fills };
}

// A connection that records pushes; `streaming` is set by the test.
function connection() {
  const listeners = new Set<(event: ConnectionEvent) => void>();
  const state = {
    streaming: false,
    pushes: [] as Uint8Array[],
    refuse: false,
    pushFrame(frame: Uint8Array) {
      if (state.refuse) throw new RangeError("frame length");
      state.pushes.push(frame);
    },
    subscribe(listener: (event: ConnectionEvent) => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    listeners,
    announce(streaming: boolean) {
      state.streaming = streaming;
      for (const listener of [...listeners]) listener({ state: streaming ? "streaming" : "connected", connected: true });
    },
  };
  return state;
}

// A clock the test ticks by hand.
function manualClock() {
  const clock = {
    running: false,
    starts: 0,
    stops: 0,
    onTick: undefined as ((now: number) => void) | undefined,
    start: (onTick: (now: number) => void, _fallback: () => void, now: () => number = () => 0) => {
      clock.running = true;
      clock.starts++;
      clock.onTick = onTick;
      onTick(now());
      return () => {
        clock.running = false;
        clock.stops++;
      };
    },
  };
  return clock;
}

function baseModel(overrides: Partial<PreviewModel> = {}): PreviewModel {
  return {
    animation: null,
    placement: DEFAULT_PLACEMENT,
    mapping: KEYBOARD.mapping,
    brightness: 100,
    speed: 1,
    playing: true,
    mode: "gif",
    color: [255, 255, 255],
    slot: null,
    selectedKey: KEY_IDS[0] ?? 0,
    imageView: true,
    ...overrides,
  };
}

// Display frames the test lets come.
function manualDisplayFrames() {
  const waiting = new Set<() => void>();
  return {
    request: (run: () => void) => {
      const handle = () => run();
      waiting.add(handle);
      return handle;
    },
    cancel: (handle: unknown) => void waiting.delete(handle as () => void),
    get waiting() {
      return waiting.size;
    },
    // The next frame the screen shows.
    show() {
      const due = [...waiting];
      waiting.clear();
      for (const run of due) run();
    },
  };
}

function setup(model: PreviewModel, options: { streaming?: boolean; displayFrames?: ReturnType<typeof manualDisplayFrames> } = {}) {
  let time = 1000;
  let hidden = false;
  const picture = pictureOps();
  const link = connection();
  link.streaming = options.streaming ?? false;
  const clock = manualClock();
  const failures: string[] = [];
  const doc = new EventTarget();
  const sampling = surface(600, 200);
  const engine = new PreviewEngine({
    keyboard: KEYBOARD,
    connection: link,
    visible: surface(900, 300),
    sampling,
    model,
    onFailure: (text) => failures.push(text),
    onClockFallback: () => {},
    startClock: clock.start,
    now: () => time,
    pageHidden: () => hidden,
    document: doc as unknown as Document,
    operations: picture.operations,
    displayFrames: options.displayFrames ?? null,
  });
  engine.start();
  let current = model;
  return {
    engine,
    picture,
    link,
    clock,
    failures,
    sampling,
    doc,
    get model() {
      return current;
    },
    // A fresh record, as the workspace hands over on each redraw.
    update(overrides: Partial<PreviewModel>) {
      current = { ...current, ...overrides };
      engine.update(current);
    },
    // Moves time on and lets the clock tick, if it runs.
    tick(ms = 50) {
      time += ms;
      if (clock.running) clock.onTick?.(time);
    },
    setHidden(value: boolean) {
      hidden = value;
      doc.dispatchEvent(new Event("visibilitychange"));
    },
  };
}

const red = (frame: Uint8Array | undefined) => frame?.[3 * (KEYBOARD.mapping[KEY_IDS[0] ?? 0] ?? 0)];

afterEach(() => {
  vi.restoreAllMocks();
});

describe("PreviewEngine", () => {
  it("runs no clock for a still picture that does not stream, and renders each new model once", () => {
    const t = setup(baseModel({ animation: animation(1) }));
    expect(t.clock.starts).toBe(0);
    expect(t.picture.log.paints).toHaveLength(1);
    expect(t.picture.log.samples).toBe(1);
    t.update({ imageView: false });
    t.update({ speed: 2 });
    expect(t.picture.log.paints).toHaveLength(3);
    expect(t.picture.log.paints.at(-1)?.showImage).toBe(false);
    // A changed field recomputes from the cache: the frame is sampled once.
    expect(t.picture.log.samples).toBe(1);
    t.engine.update(t.model); // the same record again
    expect(t.picture.log.paints).toHaveLength(3);
    expect(t.link.pushes).toEqual([]);
  });

  it("plays an animation on the clock: time advances by the speed and each frame is sampled once per loop", () => {
    const t = setup(baseModel({ animation: animation(4) }));
    expect(t.clock.starts).toBe(1);
    for (let i = 0; i < 16; i++) t.tick(50);
    // 800 ms: two loops of four frames.
    expect(t.picture.log.samples).toBe(4);
    t.update({ speed: 2 });
    t.tick(50); // 900 ms -> frame 1 (100 ms in)... at speed 2: 800 + 100
    const paint = t.picture.log.paints.at(-1);
    expect(paint?.colors[KEY_IDS[0] ?? 0]).toEqual([20, 0, 0]);
    expect(t.picture.log.samples).toBe(4);
  });

  it("does not let time jump when playing is toggled off and on", () => {
    const t = setup(baseModel({ animation: animation(4) }));
    t.tick(50); // 50 ms: frame 0
    t.update({ playing: false });
    expect(t.clock.running).toBe(false);
    t.tick(10_000);
    // The clock's first tick after resuming only records the time.
    t.update({ playing: true });
    expect(t.clock.starts).toBe(2);
    expect(t.picture.log.paints.at(-1)?.colors[KEY_IDS[0] ?? 0]).toEqual([10, 0, 0]);
    t.tick(60); // 110 ms: frame 1
    expect(t.picture.log.paints.at(-1)?.colors[KEY_IDS[0] ?? 0]).toEqual([20, 0, 0]);
  });

  it("restarts time and the cache for another animation, and clears the cache for another brightness", () => {
    const t = setup(baseModel({ animation: animation(4) }));
    for (let i = 0; i < 4; i++) t.tick(50);
    expect(t.picture.log.draws.at(-1)).toBe(2);
    const samples = t.picture.log.samples;
    t.update({ animation: animation(4) });
    expect(t.picture.log.draws.at(-1)).toBe(0);
    expect(t.picture.log.samples).toBe(samples + 1);
    t.update({ brightness: 50 });
    expect(t.picture.log.samples).toBe(samples + 2);
    expect(t.picture.log.paints.at(-1)).toMatchObject({ factor: 0.5, colors: { [KEY_IDS[0] ?? 0]: [5, 0, 0] } });
    t.update({ mapping: { ...KEYBOARD.mapping } });
    expect(t.picture.log.samples).toBe(samples + 2);
  });

  it.each<[string, Partial<PreviewModel>, boolean]>([
    ["streaming in mode none: the clock runs, nothing is pushed", { mode: "none", animation: animation(2) }, false],
    ["mode gif without an animation pushes nothing", { mode: "gif" }, false],
    ["mode solid pushes even without an animation", { mode: "solid" }, true],
    ["mode gif with an animation pushes", { mode: "gif", animation: animation(1) }, true],
  ])("%s", (_, overrides, pushes) => {
    const t = setup(baseModel(overrides), { streaming: true });
    expect(t.clock.running).toBe(true);
    for (let i = 0; i < 3; i++) t.tick(50);
    expect(t.link.pushes).toHaveLength(pushes ? 4 : 0);
  });

  it("pushes the solid colour at the chosen brightness, halves rounded up", () => {
    const t = setup(baseModel({ mode: "solid", color: [255, 101, 3], brightness: 50, animation: animation(2) }), {
      streaming: true,
    });
    expect(t.link.pushes.at(-1)).toEqual(buildLedFrame(everyKey([128, 51, 2]), KEYBOARD.mapping, KEYBOARD));
    expect(t.sampling.fills.at(-1)).toBe("rgb(128,51,2)");
    expect(t.picture.log.paints.at(-1)).toMatchObject({ showImage: true, factor: 1 });
  });

  it("pushes the same frame on every tick and one more with each new model", () => {
    const t = setup(baseModel({ mode: "solid" }), { streaming: true });
    t.tick(50);
    t.update({ color: [1, 2, 3] });
    t.update({ color: [4, 5, 6] });
    t.tick(50);
    expect(t.link.pushes).toHaveLength(5);
    expect(t.picture.log.paints).toHaveLength(3);
    expect(t.link.pushes.at(-1)).toEqual(buildLedFrame(everyKey([4, 5, 6]), KEYBOARD.mapping, KEYBOARD));
  });

  it("tests one slot in calibration, whatever the animation, and follows a new slot on the next tick", () => {
    const key = KEY_IDS[5] ?? 0;
    const t = setup(baseModel({ mode: "calibration", slot: 7, selectedKey: key, animation: animation(3) }), {
      streaming: true,
    });
    expect(t.link.pushes.at(-1)).toEqual(ledTestFrame(7, KEYBOARD));
    expect(t.picture.log.paints.at(-1)).toEqual({ colors: { [key]: [160, 160, 160] }, showImage: false, factor: 1 });
    expect(t.picture.log.samples).toBe(0);
    t.update({ slot: 8 });
    t.tick(50);
    expect(t.link.pushes.at(-1)).toEqual(ledTestFrame(8, KEYBOARD));
    expect(t.clock.starts).toBe(1);
  });

  it("latches a failure: reported once, nothing rendered or pushed until the mode changes", () => {
    const t = setup(baseModel({ mode: "solid", animation: animation(3) }), { streaming: true });
    t.picture.failWith(new TypeError("bad pixels"));
    t.update({ mode: "gif" });
    expect(t.failures).toEqual(["HID_FRAME_RENDER [Previewv1 source=TypeError; mode=gif; frame=0; frames=3]"]);
    const pushes = t.link.pushes.length;
    const paints = t.picture.log.paints.length;
    for (let i = 0; i < 5; i++) t.tick(50);
    t.update({ brightness: 40 });
    expect([t.failures.length, t.link.pushes.length, t.picture.log.paints.length]).toEqual([1, pushes, paints]);

    t.picture.failWith(undefined);
    t.update({ mode: "none" });
    expect(t.picture.log.paints.length).toBe(paints + 1);
    // Time went on while latched: 250 ms in, frame 2.
    expect(t.picture.log.paints.at(-1)?.colors[KEY_IDS[0] ?? 0]).toEqual([12, 0, 0]);
  });

  it("counts a push the connection refuses as a failure", () => {
    const t = setup(baseModel({ mode: "solid" }), { streaming: true });
    t.link.refuse = true;
    t.tick(50);
    t.tick(50);
    expect(t.failures).toEqual(["HID_FRAME_RENDER [Previewv1 source=RangeError; mode=solid; frame=-1; frames=0]"]);
  });

  it("keeps pushing while hidden without painting, and paints on the first tick after it shows again", () => {
    const t = setup(baseModel({ animation: animation(4) }), { streaming: true });
    const paints = t.picture.log.paints.length;
    t.setHidden(true);
    for (let i = 0; i < 10; i++) t.tick(50);
    expect(t.clock.running).toBe(true);
    expect(t.picture.log.paints.length).toBe(paints);
    expect(t.link.pushes.length).toBeGreaterThanOrEqual(11);
    expect(red(t.link.pushes.at(-1))).toBe(20);
    t.setHidden(false);
    expect(t.picture.log.paints.length).toBe(paints + 1);
  });

  it("hidden, a looping animation's frames come from the cache without touching the sampling canvas", () => {
    const t = setup(baseModel({ animation: animation(4, 50) }), { streaming: true });
    t.setHidden(true);
    for (let i = 0; i < 4; i++) t.tick(50); // the first round samples each frame once
    const { draws, samples } = { draws: t.picture.log.draws.length, samples: t.picture.log.samples };
    const fills = t.sampling.fills.length;
    const pushes = t.link.pushes.length;
    for (let i = 0; i < 8; i++) t.tick(50);
    expect(t.link.pushes.length).toBe(pushes + 8);
    expect(t.link.pushes.slice(-4).map(red).sort()).toEqual([10, 20, 30, 40]);
    expect(t.picture.log.samples).toBe(samples);
    expect(t.picture.log.draws.length).toBe(draws);
    expect(t.sampling.fills.length).toBe(fills);
    // Shown again: the frame on screen is drawn afresh before it is painted.
    const shown = red(t.link.pushes.at(-1)) ?? 0;
    t.setHidden(false);
    expect(t.picture.log.draws.at(-1)).toBe(shown / 10 - 1);
    expect(t.picture.log.paints.at(-1)?.colors[KEY_IDS[0] ?? 0]).toEqual([shown, 0, 0]);
  });

  it("paints at most once per display frame, before the tick's push, and what is left once the frame comes", () => {
    const frames = manualDisplayFrames();
    const t = setup(baseModel({ animation: animation(4, 50) }), { streaming: true, displayFrames: frames });
    const order: string[] = [];
    const push = t.link.pushFrame;
    t.link.pushFrame = (frame) => {
      order.push("push");
      push(frame);
    };
    const paint = t.picture.operations.paintPreview;
    t.picture.operations.paintPreview = (...args) => {
      order.push("paint");
      paint(...args);
    };
    // The first picture was painted on start; each tick shows a new frame of the animation.
    expect(t.picture.log.paints).toHaveLength(1);
    t.tick(50);
    t.tick(50);
    expect(t.picture.log.paints).toHaveLength(1);
    expect(t.link.pushes).toHaveLength(3);
    frames.show();
    // The clock runs: its next tick paints, before it pushes.
    expect(t.picture.log.paints).toHaveLength(1);
    order.length = 0;
    t.tick(50);
    expect(order).toEqual(["paint", "push"]);
    expect(t.picture.log.paints.at(-1)?.colors[KEY_IDS[0] ?? 0]).toEqual([40, 0, 0]);

    // Without a clock (a still picture, not streaming), the display frame paints what changed.
    const still = setup(baseModel({ animation: animation(1) }), { displayFrames: frames });
    still.update({ brightness: 50 });
    expect(still.picture.log.paints).toHaveLength(1);
    frames.show();
    expect(still.picture.log.paints.map((p) => p.factor)).toEqual([1, 0.5]);
    frames.show();
    expect(still.picture.log.paints).toHaveLength(2);
  });

  it("does not wait for a display frame that never comes, and asks for none while hidden", () => {
    const frames = manualDisplayFrames();
    const t = setup(baseModel({ animation: animation(4, 50) }), { streaming: true, displayFrames: frames });
    for (let i = 0; i < 4; i++) t.tick(50);
    expect(t.picture.log.paints).toHaveLength(1);
    t.tick(100); // past the 250 ms wait since the paint
    expect(t.picture.log.paints).toHaveLength(2);
    // Still one display frame asked for, not one per paint.
    expect(frames.waiting).toBe(1);

    frames.show();
    t.setHidden(true);
    const waiting = frames.waiting;
    for (let i = 0; i < 10; i++) t.tick(50);
    expect([t.picture.log.paints.length, frames.waiting]).toEqual([2, waiting]);
    t.setHidden(false);
    expect(t.picture.log.paints).toHaveLength(3);
  });

  it("stops the clock when nothing streams and the page is hidden, and starts it again for the stream", () => {
    const t = setup(baseModel({ animation: animation(4) }));
    t.setHidden(true);
    expect(t.clock.running).toBe(false);
    t.link.announce(true);
    expect(t.clock.running).toBe(true);
    t.link.announce(false);
    expect(t.clock.running).toBe(false);
    expect([t.clock.starts, t.clock.stops]).toEqual([2, 2]);
  });

  it("tears down: clock stopped, listeners gone, sampling canvas emptied", () => {
    const t = setup(baseModel({ animation: animation(4) }), { streaming: true });
    t.engine.dispose();
    expect(t.clock.running).toBe(false);
    expect(t.link.listeners.size).toBe(0);
    expect(t.sampling.canvas).toEqual({ width: 0, height: 0 });
    const pushes = t.link.pushes.length;
    t.setHidden(false);
    t.link.announce(true);
    expect(t.link.pushes.length).toBe(pushes);
  });
});
