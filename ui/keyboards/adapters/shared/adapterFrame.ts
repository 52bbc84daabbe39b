// The lifecycle every keyboard adapter shares: the runtime it takes from its surroundings, the
// state it announces, the open of its device, the newest-frame pump, the facade's "disconnect"
// event, the one stop in progress and the end of the adapter. A family's adapter adds only its
// protocol: its packets, its connect, begin, frame and stop steps, and its texts.
import { deadline } from "../../../device/deadline";
import type { DesktopHid, DesktopHidDevice, HidConnectionEvent } from "../../../device/desktopHid";
import type { UsbPacer } from "../../../device/usbPacer";
import type { AdapterListener, ConnectionState, KeyboardAdapter } from "../types";
import type { LedFrame } from "../../models";
import { CancelScope, cancellable } from "./cancelScope";
import { DEFAULT_REPLY_TIMEOUT_MS, exchange, type ExchangeOptions } from "./exchange";
import { closeQuietly, isHidErrorCode } from "./failures";
import { FramePump } from "./framePump";
import { adapterRuntime, type AdapterClock, type AdapterRuntimeOptions, type RandomBytes } from "./runtime";
import { holdsConnection, StateEmitter } from "./stateEmitter";

export interface AdapterFrameOptions extends AdapterRuntimeOptions {
  // The limit of every awaited exchange (and, where the family puts one on it, of the open).
  timeout?: number;
}

export interface FramePumpStyle {
  // The last frame goes out again every round until a newer one replaces it.
  keepLatest?: boolean;
  // The family's `spaceFrames` is awaited before each frame is taken.
  spaced?: boolean;
}

export interface OpenLimits {
  // No limit of the adapter's own when absent: the facade's command deadline bounds the open.
  timeout?: number;
  timeoutError?: string;
  // The failure of an open that finished for a connection that no longer exists.
  closedError: string;
}

// The text a disconnect of the device is announced with: the code it carries (a failed write's
// "HID_IO", the watchdog's "HID_PLAYBACK_INTERRUPTED"), else the family's unplug text.
export function disconnectReason(event: HidConnectionEvent, unplugged: string): string {
  return isHidErrorCode(event.error) ? event.error : unplugged;
}

export abstract class AdapterFrame<F = Uint8Array> implements KeyboardAdapter {
  protected device: DesktopHidDevice | null = null;
  protected isStreaming = false;
  protected disposed = false;
  // Set once dispose has begun.
  protected closing = false;
  protected opening = false;
  // The start in progress, and the stop in progress: every call meanwhile is given this one.
  protected starting: Promise<void> | null = null;
  protected stopping: Promise<void> | null = null;
  protected readonly timeout: number;
  protected readonly clock: AdapterClock;
  protected readonly createPacer: () => UsbPacer;
  protected readonly randomBytes: RandomBytes;
  protected readonly emitter = new StateEmitter(() => this.connected);
  // Its epoch moves on at every cancellation: awaited steps begun before it no longer count.
  protected readonly cancels = new CancelScope();
  protected readonly pump: FramePump<F>;
  // The pacer of the stream's waits, where the family has one.
  protected pacer: UsbPacer | null = null;

  // The family's text for a disconnect event that carries no error code.
  protected abstract readonly unpluggedText: string;
  // The disconnect of a dispose announces to nobody.
  protected readonly quietDispose: boolean = false;

  constructor(
    protected readonly hid: DesktopHid | null | undefined,
    options: AdapterFrameOptions = {},
    style: FramePumpStyle = {},
  ) {
    const runtime = adapterRuntime(options);
    this.clock = runtime.clock;
    this.createPacer = runtime.createPacer;
    this.randomBytes = runtime.randomBytes;
    this.timeout = options.timeout ?? DEFAULT_REPLY_TIMEOUT_MS;
    this.pump = new FramePump<F>({
      send: (frame) => this.sendFrame(frame),
      canContinue: () => this.canSendFrame(),
      ...(style.spaced ? { beforeFrame: () => this.spaceFrames() } : {}),
      ...(style.keepLatest ? { keepLatest: true } : {}),
      onFailure: (error) => this.frameFailed(error),
    });
    hid?.addEventListener("disconnect", this.onDisconnect);
  }

  get state(): ConnectionState {
    return this.emitter.state;
  }

  get connected(): boolean {
    return holdsConnection(this.device, this.emitter.state);
  }

  get streaming(): boolean {
    return this.isStreaming;
  }

  subscribe(listener: AdapterListener): () => void {
    return this.emitter.subscribe(listener);
  }

  protected setState(state: ConnectionState, error?: string): void {
    this.emitter.set(state, error);
  }

  abstract connect(device: DesktopHidDevice): Promise<void>;
  abstract beginStream(): Promise<void>;
  abstract pushFrame(frame: LedFrame): void;
  abstract disconnect(): Promise<void>;

  // One frame of the pump, whole once begun.
  protected abstract sendFrame(frame: F): Promise<void>;
  // Checked before every frame the pump takes.
  protected abstract canSendFrame(): boolean;
  // A failed frame ends the pump's run here.
  protected abstract frameFailed(error: unknown): Promise<void>;
  // The family's steps of a stop: the release where the family has one.
  protected abstract runStop(): Promise<void>;
  // The device is gone (the facade has closed the session already); `reason` is the text to
  // announce.
  protected abstract lost(reason: string): void;

  protected spaceFrames(): Promise<void> {
    return Promise.resolve();
  }

  stop(): Promise<void> {
    if (this.stopping) return this.stopping;
    this.pump.clear();
    const task = this.runStop().finally(() => {
      if (this.stopping === task) this.stopping = null;
    });
    this.stopping = task;
    return task;
  }

  // Runs the family's start unless one is under way already, whose promise is returned instead.
  protected startOnce(start: () => Promise<void>): Promise<void> {
    if (this.starting) return this.starting;
    const task = start().finally(() => {
      if (this.starting === task) this.starting = null;
    });
    this.starting = task;
    return task;
  }

  async dispose(): Promise<void> {
    this.closing = true;
    this.hid?.removeEventListener("disconnect", this.onDisconnect);
    if (this.quietDispose) this.emitter.clear();
    try {
      await this.disconnect();
    } finally {
      this.disposed = true;
      this.emitter.clear();
    }
  }

  // A connect's frame: the device taken and "opening" announced, the device opened within
  // `limits`, the family's `identify` steps, then "connected". A failure runs `failed`, which may
  // answer another error to pass on than the failure itself.
  protected async openAndIdentify(
    device: DesktopHidDevice,
    limits: OpenLimits,
    identify: (epoch: number) => Promise<void>,
    failed: (error: unknown) => Promise<unknown>,
  ): Promise<void> {
    this.opening = true;
    try {
      this.device = device;
      this.setState("opening");
      const epoch = this.cancels.epoch;
      try {
        await this.openDevice(device, epoch, limits);
        await identify(epoch);
      } catch (error) {
        this.opening = false;
        const passed = await failed(error);
        throw passed instanceof Error ? passed : error;
      }
      this.opening = false;
      this.setState("connected");
    } finally {
      this.opening = false;
    }
  }

  // Opens the device. An open that completes after the adapter moved on (a disconnect, a
  // dispose, another device, or the time limit) closes the device again: nobody would ever
  // close it otherwise.
  protected async openDevice(device: DesktopHidDevice, epoch: number, limits: OpenLimits): Promise<void> {
    const opened = device.open().then(async () => {
      if (this.device !== device || this.cancels.epoch !== epoch || this.closing || this.disposed) {
        await closeQuietly(device);
        throw new Error(limits.closedError);
      }
    });
    // Its outcome after the wait has ended is nobody's concern.
    opened.catch(() => {});
    const { timeout, timeoutError = limits.closedError } = limits;
    if (timeout === undefined) await cancellable(opened, this.cancels);
    else await deadline(opened, { timeout, timeoutError, clock: this.clock, cancels: this.cancels });
  }

  // Fails when the step begun on `device` under `epoch` no longer counts: another device, the
  // device closed, a cancellation since, or the adapter disposed of.
  protected checkCurrent(device: DesktopHidDevice, epoch: number, closedError: string): void {
    if (this.device !== device || !device.opened || this.cancels.epoch !== epoch || this.disposed) {
      throw new Error(closedError);
    }
  }

  // One request and its answer under the adapter's limit, ended at once by a cancellation.
  protected exchangeOn<T>(
    device: DesktopHidDevice,
    request: Pick<ExchangeOptions<T>, "send" | "match" | "timeoutError" | "awaitSend" | "timeout">,
  ): Promise<T> {
    return exchange({ timeout: this.timeout, ...request, device, clock: this.clock, cancels: this.cancels });
  }

  // Lets the device go on this side: every awaited step fails with `reason`, the pacer stops, and
  // the device is forgotten and closed if still open.
  protected async dropDevice(reason: string): Promise<void> {
    this.cancels.cancel(reason);
    this.closePacer();
    const device = this.device;
    this.device = null;
    await closeQuietly(device);
  }

  protected closePacer(): void {
    this.pacer?.close();
    this.pacer = null;
  }

  private readonly onDisconnect = (event: HidConnectionEvent): void => {
    const device = this.device;
    if (!device || event.device !== device) return;
    this.lost(disconnectReason(event, this.unpluggedText));
  };
}
