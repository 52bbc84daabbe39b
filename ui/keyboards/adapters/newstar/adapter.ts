// MAD 60 V2 boards with New Star firmware: one packet protocol on report 6 (./packets), one
// packet at a time, each answered before the next goes out. A connect reads the identity (which
// gives the LED count) and the LED map; each frame goes out in the keyboard's LED order, chunk by
// chunk. The first frame puts the keyboard into software lighting; the release on stop gives it
// its own lighting back.
import { deadline } from "../../../device/deadline";
import type { DesktopHid, DesktopHidDevice, HidConnectionEvent } from "../../../device/desktopHid";
import { HID_IO, HID_WRITE_TIMEOUT } from "../../../device/hidErrors";
import { PACER_CLOSED, type UsbPacer } from "../../../device/usbPacer";
import { isNewStarDevice } from "../../connection/deviceMatchers";
import { NEWSTAR_BUSY, NEWSTAR_CLOSED, NEWSTAR_NOT_RECOGNISED } from "../../messages";
import type { LedFrame } from "../../models";
import { CancelScope } from "../shared/cancelScope";
import { DEFAULT_REPLY_TIMEOUT_MS, exchange } from "../shared/exchange";
import { closeQuietly, failureText } from "../shared/failures";
import { FramePump } from "../shared/framePump";
import { adapterRuntime, type AdapterClock, type AdapterRuntimeOptions } from "../shared/runtime";
import { holdsConnection, StateEmitter } from "../shared/stateEmitter";
import type { AdapterListener, ConnectionState, KeyboardAdapter } from "../types";
import {
  NEWSTAR_FRAME,
  NEWSTAR_IDENTITY,
  NEWSTAR_IDENTITY_BYTES,
  NEWSTAR_LED_MAP,
  NEWSTAR_RELEASE,
  NEWSTAR_RELEASE_BYTES,
  NEWSTAR_REPORT_ID,
  expandNewStarFrame,
  newStarChunks,
  newStarPacket,
  parseNewStarIdentity,
  parseNewStarLedMap,
  parseNewStarReply,
} from "./packets";

// The pause after each frame, so that the keyboard's own work between frames gets its turn.
const FRAME_PAUSE_MS = 5;

export interface NewStarOptions extends AdapterRuntimeOptions {
  // Per-exchange (and open) time limit.
  timeout?: number;
}

export class NewStarAdapter implements KeyboardAdapter {
  private device: DesktopHidDevice | null = null;
  private isStreaming = false;
  private disposed = false;
  private opening = false;
  private stopping: Promise<void> | null = null;
  private pacer: UsbPacer | null = null;
  // LED -> key (0..60) or -1, from the LED map; empty while not connected.
  private targets: number[] = [];
  // A frame went out since the last release: the keyboard is in software lighting.
  private touched = false;
  // The device and epoch the running sender began under: a failure of an earlier connection's
  // sender is nobody's to report.
  private pumpOwner: { device: DesktopHidDevice; epoch: number } | null = null;
  private readonly timeout: number;
  private readonly clock: AdapterClock;
  private readonly createPacer: () => UsbPacer;
  private readonly emitter = new StateEmitter(() => this.connected);
  private readonly cancels = new CancelScope();
  private readonly pump = new FramePump<Uint8Array>({
    send: (leds) => this.sendFrame(leds),
    canContinue: () => this.isStreaming && !this.stopping && !this.disposed,
    onFailure: (error) => this.pumpFailed(error),
  });

  constructor(
    private readonly hid: DesktopHid,
    options: NewStarOptions = {},
  ) {
    const runtime = adapterRuntime(options);
    this.clock = runtime.clock;
    this.createPacer = runtime.createPacer;
    this.timeout = options.timeout ?? DEFAULT_REPLY_TIMEOUT_MS;
    hid.addEventListener("disconnect", this.onDisconnect);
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

  private setState(state: ConnectionState, error?: string): void {
    this.emitter.set(state, error);
  }

  private check(device: DesktopHidDevice, epoch: number): void {
    if (this.disposed || this.device !== device || !device.opened || this.cancels.epoch !== epoch) {
      throw new Error(NEWSTAR_CLOSED);
    }
  }

  // One packet and its reply's data.
  private async exchange(packet: Uint8Array): Promise<Uint8Array> {
    const device = this.device;
    if (!device) throw new Error(NEWSTAR_CLOSED);
    const epoch = this.cancels.epoch;
    const reply = await exchange({
      device,
      send: () => device.sendReport(NEWSTAR_REPORT_ID, packet),
      match: ({ reportId, data }) => (reportId === NEWSTAR_REPORT_ID ? parseNewStarReply(data, packet) : undefined),
      timeout: this.timeout,
      timeoutError: HID_WRITE_TIMEOUT,
      clock: this.clock,
      cancels: this.cancels,
    });
    this.check(device, epoch);
    return reply;
  }

  // A whole transfer, chunk after chunk; the replies' data placed at their offsets.
  private async command(command: number, total: number, data?: Uint8Array): Promise<Uint8Array> {
    const result = new Uint8Array(total);
    for (const { offset, length } of newStarChunks(total)) {
      const payload = command === NEWSTAR_FRAME && data ? data.subarray(offset, offset + length) : [];
      const reply = await this.exchange(newStarPacket(command, offset, length, payload));
      result.set(reply.subarray(0, Math.min(reply.length, total - offset)), offset);
    }
    return result;
  }

  async connect(device: DesktopHidDevice): Promise<void> {
    if (this.disposed || this.opening || this.stopping) throw new Error(NEWSTAR_BUSY);
    if (this.device) {
      if (this.connected && this.device === device) return;
      throw new Error(NEWSTAR_BUSY);
    }
    if (!isNewStarDevice(device)) throw new Error(NEWSTAR_NOT_RECOGNISED);
    this.opening = true;
    try {
      this.device = device;
      this.setState("opening");
      const epoch = this.cancels.epoch;
      const opened = device.open().then(async () => {
        // The adapter moved on while the open was on its way: the session is nobody's.
        if (this.device !== device || this.cancels.epoch !== epoch || this.disposed) {
          await closeQuietly(device);
          throw new Error(NEWSTAR_CLOSED);
        }
      });
      await deadline(opened, { timeout: this.timeout, timeoutError: HID_WRITE_TIMEOUT, clock: this.clock, cancels: this.cancels });
      this.check(device, epoch);
      const identity = await this.command(NEWSTAR_IDENTITY, NEWSTAR_IDENTITY_BYTES);
      const { ledSlots } = parseNewStarIdentity(identity, device.productId);
      const map = await this.command(NEWSTAR_LED_MAP, ledSlots * 3);
      this.targets = parseNewStarLedMap(map, ledSlots);
      this.check(device, epoch);
      this.opening = false;
      this.setState("connected");
    } catch (error) {
      this.opening = false;
      await this.fail(error);
      throw error;
    } finally {
      this.opening = false;
    }
  }

  async beginStream(): Promise<void> {
    if (this.stopping) throw new Error(NEWSTAR_BUSY);
    if (!this.connected || this.disposed) throw new Error(NEWSTAR_CLOSED);
    if (this.isStreaming) return;
    // Nothing is sent here: the first frame switches the keyboard.
    this.pacer = this.createPacer();
    this.isStreaming = true;
    this.setState("streaming");
  }

  pushFrame(frame: LedFrame): void {
    if (!this.isStreaming || this.stopping || this.disposed) return;
    const leds = expandNewStarFrame(frame, this.targets);
    const device = this.device;
    if (!device) return;
    if (!this.pump.running) this.pumpOwner = { device, epoch: this.cancels.epoch };
    this.pump.push(leds);
  }

  private async sendFrame(leds: Uint8Array): Promise<void> {
    this.touched = true;
    await this.command(NEWSTAR_FRAME, leds.length, leds);
    const pacer = this.pacer;
    if (!pacer) throw new Error(PACER_CLOSED);
    await pacer.wait(FRAME_PAUSE_MS);
  }

  private async pumpFailed(error: unknown): Promise<void> {
    const owner = this.pumpOwner;
    if (!owner || owner.device !== this.device || owner.epoch !== this.cancels.epoch) return;
    await this.fail(error);
  }

  stop(): Promise<void> {
    if (this.stopping) return this.stopping;
    const task = this.stopStream().finally(() => {
      this.closePacer();
      this.isStreaming = false;
      if (this.stopping === task) this.stopping = null;
      if (this.device?.opened && !this.opening && !this.disposed) this.setState("connected");
    });
    this.stopping = task;
    return task;
  }

  private async stopStream(): Promise<void> {
    this.pump.clear();
    // A frame in progress is finished: the keyboard never stays with half a frame.
    await this.pump.idle();
    const device = this.device;
    if (!this.touched || !device?.opened) return;
    try {
      this.setState("releasing");
      await this.command(NEWSTAR_RELEASE, NEWSTAR_RELEASE_BYTES);
      this.touched = false;
    } catch (error) {
      // An unplugging or a disconnect meanwhile has announced the end already.
      if (this.device === device) await this.fail(error);
      throw error;
    }
  }

  async disconnect(): Promise<void> {
    if (this.opening) this.cancel();
    try {
      await this.stop();
    } catch {
      // The failure has been announced; the device is let go below all the same.
    } finally {
      this.cancel();
      const device = this.device;
      this.device = null;
      this.targets = [];
      this.touched = false;
      await closeQuietly(device);
      this.setState("disconnected");
    }
  }

  async dispose(): Promise<void> {
    this.hid.removeEventListener("disconnect", this.onDisconnect);
    try {
      await this.disconnect();
    } finally {
      this.disposed = true;
      this.emitter.clear();
    }
  }

  private cancel(): void {
    this.cancels.cancel(HID_IO);
  }

  // Ends the connection: every exchange in flight fails, the device is closed and the failure
  // announced. A connect may follow.
  private async fail(error: unknown): Promise<void> {
    this.cancel();
    this.pump.clear();
    this.isStreaming = false;
    this.closePacer();
    const device = this.device;
    this.device = null;
    this.targets = [];
    this.touched = false;
    await closeQuietly(device);
    this.setState("disconnected", failureText(error, HID_IO));
  }

  private closePacer(): void {
    this.pacer?.close();
    this.pacer = null;
  }

  // The facade has closed the session already.
  private readonly onDisconnect = (event: HidConnectionEvent): void => {
    if (!this.device || event.device !== this.device) return;
    this.cancel();
    this.pump.clear();
    this.isStreaming = false;
    this.closePacer();
    this.device = null;
    this.targets = [];
    this.touched = false;
    this.setState("disconnected", event.error || HID_IO);
  };
}
