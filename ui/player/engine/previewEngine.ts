// The preview and LED push engine: on every tick of the playback clock it advances animation
// time, recomputes key colours and the LED frame when something changed, paints the preview
// while the window is visible, and hands the LED frame to the keyboard on every tick while it
// streams. Framework-free; the KeyboardPreview component owns one per mount.
import type { ConnectionEvent } from "../../keyboards/adapters/types";
import { buildLedFrame, buildLedFrameFromKeyOrder, ledTestFrame } from "../../keyboards/ledFrames";
import type { KeyColors, KeyboardModel, LedFrame, Rgb } from "../../keyboards/models";
import { isPageHidden } from "../background";
import type { DecodedAnimation } from "../decode";
import { drawFrame, frameAt, paintPreview, sampleFrame } from "../sampler";
import { FrameColorCache } from "./frameColorCache";
import { startPlaybackClock, type StopClock } from "./playbackClock";
import { sameModelFields, type PreviewModel } from "./previewModel";
import { FailureLatch, renderErrorTag } from "./renderFailure";

const TEST_GREY: Rgb = [160, 160, 160];
const BLACK: Rgb = [0, 0, 0];

// What the engine needs of the keyboard connection.
export interface PreviewConnection {
  readonly streaming: boolean;
  pushFrame(frame: LedFrame): void;
  subscribe(listener: (event: ConnectionEvent) => void): () => void;
}

// A canvas the engine draws into: the visible one, or the hidden sampling one.
export interface PreviewSurface {
  canvas: { width: number; height: number };
  context: CanvasRenderingContext2D;
}

// The picture operations, replaceable so that tests can run without a real canvas.
export interface PreviewOperations {
  frameAt: typeof frameAt;
  drawFrame: typeof drawFrame;
  sampleFrame: typeof sampleFrame;
  paintPreview: typeof paintPreview;
}

export interface PreviewEngineOptions {
  keyboard: KeyboardModel;
  connection: PreviewConnection;
  visible: PreviewSurface;
  sampling: PreviewSurface;
  model: PreviewModel;
  onFailure: (text: string) => void;
  onClockFallback: () => void;
  startClock?: typeof startPlaybackClock;
  // Monotonic milliseconds.
  now?: () => number;
  pageHidden?: () => boolean;
  document?: Pick<Document, "addEventListener" | "removeEventListener">;
  operations?: PreviewOperations;
  // null: every paint is free to go at once.
  displayFrames?: DisplayFrames | null;
}

// The display's frames: a paint waits for the one after the previous paint, so that the preview
// is painted at most once per frame the screen shows.
export interface DisplayFrames {
  request(run: () => void): unknown;
  cancel(handle: unknown): void;
}

const animationFrames: DisplayFrames | null =
  typeof requestAnimationFrame === "function"
    ? {
        request: (run) => requestAnimationFrame(() => run()),
        cancel: (handle) => cancelAnimationFrame(handle as number),
      }
    : null;

// A display frame that has not come this long after it was asked for is not waited for any longer
// (an engine that throttles them), so that the preview never stays behind.
const DISPLAY_FRAME_WAIT_MS = 250;

const defaultOperations: PreviewOperations = { frameAt, drawFrame, sampleFrame, paintPreview };

export class PreviewEngine {
  private readonly keyboard: KeyboardModel;
  private readonly connection: PreviewConnection;
  private readonly visible: PreviewSurface;
  private readonly sampling: PreviewSurface;
  private readonly startClock: typeof startPlaybackClock;
  private readonly now: () => number;
  private readonly pageHidden: () => boolean;
  private readonly document: Pick<Document, "addEventListener" | "removeEventListener"> | undefined;
  private readonly ops: PreviewOperations;
  private readonly onClockFallback: () => void;
  private readonly displayFrames: DisplayFrames | null;

  private model: PreviewModel;
  private onFailure: (text: string) => void;

  // Animation time.
  private elapsed = 0;
  private last = 0;
  private timeAnimation: DecodedAnimation | null;

  private readonly cache: FrameColorCache;
  private cacheOwner: PreviewModel | undefined;
  private drawnIndex = -1;
  private lastModel: PreviewModel | undefined;
  private lastIndex = -1;
  private ledFrame: LedFrame;
  private keyColors: KeyColors = {};
  // Colours taken from the cache, as it stores them; made into `keyColors` only when painted,
  // which a hidden window never is.
  private cachedColors: Readonly<Uint8Array> | undefined;
  private painted = false;
  // A paint waits for a display frame after the previous one; one is asked for at a time.
  private displayFrameDue = false;
  private displayFrameAskedAt = 0;
  private displayFrameAsked = false;
  private displayFrameHandle: unknown;
  private readonly latch = new FailureLatch<DecodedAnimation | null>();
  private stopClock: StopClock | undefined;
  private ticking = false;
  private started = false;
  private unsubscribe: (() => void) | undefined;

  constructor(options: PreviewEngineOptions) {
    this.keyboard = options.keyboard;
    this.connection = options.connection;
    this.visible = options.visible;
    this.sampling = options.sampling;
    this.model = options.model;
    this.onFailure = options.onFailure;
    this.onClockFallback = options.onClockFallback;
    this.startClock = options.startClock ?? startPlaybackClock;
    this.now = options.now ?? (() => performance.now());
    this.pageHidden = options.pageHidden ?? isPageHidden;
    this.document = options.document ?? (typeof document === "undefined" ? undefined : document);
    this.ops = options.operations ?? defaultOperations;
    this.displayFrames = options.displayFrames === undefined ? animationFrames : options.displayFrames;
    this.timeAnimation = options.model.animation;
    this.cache = new FrameColorCache(options.keyboard);
    this.ledFrame = new Uint8Array(options.keyboard.ledSlots * 3);
  }

  // Mounting: follow the connection and the page's visibility, and render the first picture.
  start(): void {
    if (this.started) return;
    this.started = true;
    this.unsubscribe = this.connection.subscribe(this.evaluateClock);
    this.document?.addEventListener("visibilitychange", this.evaluateClock);
    this.evaluateClock();
  }

  // A new record from the workspace. The same record again changes nothing.
  update(model: PreviewModel, onFailure: (text: string) => void = this.onFailure): void {
    this.onFailure = onFailure;
    if (model === this.model) return;
    const previous = this.model;
    if (this.timeAnimation !== model.animation) {
      this.elapsed = 0;
      this.last = 0;
      this.timeAnimation = model.animation;
    }
    if (model.playing !== previous.playing) this.last = 0;
    this.model = model;
    if (this.started) this.evaluateClock();
  }

  // Teardown. The keyboard's stream is the workspace's to stop, not the engine's.
  dispose(): void {
    if (!this.started) return;
    this.started = false;
    this.stopClock?.();
    this.stopClock = undefined;
    this.unsubscribe?.();
    this.unsubscribe = undefined;
    this.document?.removeEventListener("visibilitychange", this.evaluateClock);
    if (this.displayFrameAsked) this.displayFrames?.cancel(this.displayFrameHandle);
    this.displayFrameAsked = false;
    this.displayFrameDue = false;
    this.displayFrameHandle = undefined;
    this.sampling.canvas.width = 0;
    this.sampling.canvas.height = 0;
    this.cache.clear();
  }

  // The clock runs while the keyboard streams or while a visible animation plays; otherwise
  // every evaluation renders once, at once.
  private readonly evaluateClock = (): void => {
    if (!this.started) return;
    const model = this.model;
    const animates =
      !this.pageHidden() &&
      model.playing &&
      model.animation !== null &&
      model.animation.frames.length > 1 &&
      model.mode !== "solid" &&
      model.mode !== "calibration";
    const wanted = this.connection.streaming || animates;
    if (!wanted && this.stopClock) {
      this.stopClock();
      this.stopClock = undefined;
      this.last = 0;
    }
    if (wanted && !this.stopClock) {
      this.stopClock = this.startClock(this.tick, this.onClockFallback, this.now);
    } else {
      this.tick(this.now());
    }
    // Time never jumps across a pause.
    if (!wanted) this.last = 0;
  };

  readonly tick = (now: number): void => {
    // A tick is synchronous; one that the connection's events start from inside a push would
    // only repeat this one.
    if (this.ticking || !this.started) return;
    this.ticking = true;
    try {
      this.advance(now);
    } finally {
      this.ticking = false;
    }
  };

  private advance(now: number): void {
    const model = this.model;
    this.latch.release(model.mode, model.animation);
    if (model.playing && this.last !== 0) this.elapsed += Math.max(0, now - this.last) * model.speed;
    this.last = now;
    if (this.latch.isSet) return;

    let index = -1;
    try {
      index = this.frameIndex(model);
      if (!this.lastModel || index !== this.lastIndex || !sameModelFields(model, this.lastModel)) {
        this.recompute(model, index);
      }
      // Painted before the push, so that painting never comes between the reports of a frame.
      this.paintIfDue(model, index);
      if (model.mode !== "none" && this.connection.streaming && (model.mode !== "gif" || model.animation)) {
        this.connection.pushFrame(this.ledFrame);
      }
    } catch (error) {
      this.fail(model, index, error);
    }
  }

  private fail(model: PreviewModel, index: number, error: unknown): void {
    this.latch.set(model.mode, model.animation);
    this.onFailure(renderErrorTag(error, model.mode, index, model.animation?.frames.length ?? 0));
  }

  // Paints what changed while the window is visible, at most once per display frame.
  private paintIfDue(model: PreviewModel, index: number): void {
    if (this.painted || this.pageHidden()) return;
    if (this.displayFrameDue && this.now() - this.displayFrameAskedAt < DISPLAY_FRAME_WAIT_MS) return;
    this.paint(model, index);
    if (!this.displayFrames) return;
    this.displayFrameDue = true;
    this.displayFrameAskedAt = this.now();
    if (this.displayFrameAsked) return;
    this.displayFrameAsked = true;
    const handle = this.displayFrames.request(this.onDisplayFrame);
    // A display frame that came at once has already been taken.
    if (this.displayFrameAsked) this.displayFrameHandle = handle;
  }

  // With a clock running, its next tick paints what is due, before that tick's push; without
  // one nothing else would.
  private readonly onDisplayFrame = (): void => {
    this.displayFrameAsked = false;
    this.displayFrameDue = false;
    this.displayFrameHandle = undefined;
    const model = this.lastModel;
    if (!this.started || this.stopClock || this.ticking || !model || this.latch.isSet) return;
    try {
      this.paintIfDue(model, this.lastIndex);
    } catch (error) {
      this.fail(model, this.lastIndex, error);
    }
  };

  private frameIndex(model: PreviewModel): number {
    const testingSlot = model.mode === "calibration" && model.slot !== null;
    if (!model.animation || model.mode === "solid" || testingSlot) return -1;
    return this.ops.frameAt(model.animation.ends, this.elapsed);
  }

  private recompute(model: PreviewModel, index: number): void {
    const owner = this.cacheOwner;
    if (
      !owner ||
      owner.animation !== model.animation ||
      owner.placement !== model.placement ||
      owner.brightness !== model.brightness
    ) {
      this.cache.clear();
      this.cacheOwner = model;
    }

    this.ledFrame = new Uint8Array(this.keyboard.ledSlots * 3);
    this.keyColors = {};
    this.cachedColors = undefined;
    // The sampling canvas is not blacked out here: whatever reads it next is drawn into it first
    // (drawFrame starts from black, the solid colour covers it), and a frame taken from the cache
    // (every frame of a looping animation after its first round, twenty times a second, hidden
    // or not) reads nothing from it at all.
    this.drawnIndex = -1;

    if (model.mode === "calibration" && model.slot !== null) {
      this.ledFrame = ledTestFrame(model.slot, this.keyboard);
      this.keyColors = { [model.selectedKey]: TEST_GREY };
    } else if (model.mode === "solid") {
      const factor = model.brightness / 100;
      const [r, g, b] = model.color.map((channel) => Math.round(channel * factor)) as [number, number, number];
      this.fillSampling(`rgb(${r},${g},${b})`);
      this.keyColors = this.everyKey([r, g, b]);
      this.ledFrame = buildLedFrame(this.keyColors, model.mapping, this.keyboard);
    } else if (model.animation) {
      const cached = this.cache.stored(index);
      if (cached) {
        this.cachedColors = cached;
        this.ledFrame = buildLedFrameFromKeyOrder(cached, model.mapping, this.keyboard);
      } else {
        this.drawAnimationFrame(model, index);
        const sampled = this.ops.sampleFrame(
          this.sampling.context,
          model.mapping,
          { mode: model.placement.sampling, brightness: model.brightness / 100, blackLevel: model.placement.blackLevel },
          this.keyboard,
        );
        this.keyColors = sampled.colors;
        this.ledFrame = sampled.rgb;
        this.cache.set(index, sampled.colors);
      }
    } else {
      this.keyColors = this.everyKey(BLACK);
      this.ledFrame = buildLedFrame(this.keyColors, this.keyboard.mapping, this.keyboard);
    }

    this.lastModel = model;
    this.lastIndex = index;
    this.painted = false;
  }

  private paint(model: PreviewModel, index: number): void {
    if (model.imageView && model.animation && index >= 0 && this.drawnIndex !== index) {
      this.drawAnimationFrame(model, index);
    }
    const showImage = model.imageView && (model.animation !== null || model.mode === "solid") && model.mode !== "calibration";
    const factor = model.mode === "solid" || model.mode === "calibration" ? 1 : model.brightness / 100;
    if (this.cachedColors) {
      this.keyColors = this.cache.colorsOf(this.cachedColors);
      this.cachedColors = undefined;
    }
    this.ops.paintPreview(
      this.visible.context,
      this.sampling.canvas as CanvasImageSource,
      this.keyColors,
      showImage,
      factor,
      this.keyboard,
    );
    this.painted = true;
  }

  private drawAnimationFrame(model: PreviewModel, index: number): void {
    const animation = model.animation;
    const frame = animation?.frames[index];
    if (!animation || !frame) throw new RangeError("frame index outside the animation");
    this.ops.drawFrame(this.sampling.context, frame, model.placement, 1, animation.bounds);
    this.drawnIndex = index;
  }

  private fillSampling(color: string): void {
    const context = this.sampling.context;
    context.fillStyle = color;
    context.fillRect(0, 0, this.sampling.canvas.width, this.sampling.canvas.height);
  }

  private everyKey(color: Rgb): Record<number, Rgb> {
    const colors: Record<number, Rgb> = {};
    for (const key of this.keyboard.keys) colors[key.id] = color;
    return colors;
  }
}
