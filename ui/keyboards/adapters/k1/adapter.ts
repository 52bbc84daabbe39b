// The GravaStar Mercury K1 (standard edition): a connect asks the keyboard who it is and keeps
// the device open only for a K1; streaming writes each newest frame as one feature report 6, at
// most one every 50 ms. Nothing is sent to enter streaming or to leave it: after a stop the
// keyboard may keep the last colours until the user picks an effect on it.
import { deadline } from "../../../device/deadline";
import type { DesktopHid, DesktopHidDevice } from "../../../device/desktopHid";
import { PACER_CLOSED } from "../../../device/usbPacer";
import { isK1Device } from "../../connection/deviceMatchers";
import {
  K1_CLOSED,
  K1_CONNECT_FIRST,
  K1_DISCONNECTED,
  K1_FRAME_SILENT,
  K1_NOT_READY,
  K1_NOT_RECOGNISED,
  K1_UNPLUGGED,
  K1_UNREACHABLE,
  K1_WRONG_KEYBOARD,
} from "../../messages";
import type { LedFrame } from "../../models";
import { probeKeyboardIdentity } from "../k1f75/identityProbe";
import { K1F75_REPORT_ID } from "../k1f75/reports";
import { AdapterFrame } from "../shared/adapterFrame";
import { signalCancellation } from "../shared/cancelScope";
import { closeQuietly, failureText } from "../shared/failures";
import type { AdapterRuntimeOptions } from "../shared/runtime";
import { k1FrameReport } from "./packets";

// The keyboard drops frames that come closer together.
const FRAME_GAP_MS = 50;

export interface K1Options extends Pick<AdapterRuntimeOptions, "clock" | "createPacer"> {
  // Of the identity probe, and of each frame write.
  timeout?: number;
}

export class K1Adapter extends AdapterFrame {
  // A disconnect is letting the device go.
  private disconnecting = false;
  // Aborting it ends the identity probe and every frame write of this connection.
  private controller = new AbortController();
  // The device the running pump writes to.
  private pumpDevice: DesktopHidDevice | null = null;
  protected readonly unpluggedText = K1_UNPLUGGED;

  constructor(hid: DesktopHid, options: K1Options = {}) {
    super(hid, options);
  }

  // Unlike the other adapters, the open device alone decides, outside a connect or disconnect.
  override get connected(): boolean {
    return this.device?.opened === true && !this.opening && !this.disconnecting;
  }

  async connect(device: DesktopHidDevice): Promise<void> {
    if (this.disposed || this.disconnecting || this.opening || this.pump.running) throw new Error(K1_NOT_READY);
    if (this.connected) return;
    if (!isK1Device(device)) throw new Error(K1_NOT_RECOGNISED);
    this.opening = true;
    try {
      this.device = device;
      const controller = new AbortController();
      this.controller = controller;
      this.setState("opening");
      try {
        const identity = await probeKeyboardIdentity(device, {
          keepOpen: true,
          signal: controller.signal,
          timeout: this.timeout,
          clock: this.clock,
        });
        if (identity !== "gravastar-k1") throw new Error(K1_WRONG_KEYBOARD);
        if (this.disposed || this.disconnecting || this.device !== device || !device.opened) throw new Error(K1_CLOSED);
        this.opening = false;
        this.setState("connected");
      } catch (error) {
        if (this.device === device) this.device = null;
        await closeQuietly(device);
        this.setState("disconnected", failureText(error, K1_UNREACHABLE));
        throw error;
      }
    } finally {
      this.opening = false;
    }
  }

  async beginStream(): Promise<void> {
    if (!this.connected || this.disposed || this.stopping) throw new Error(K1_CONNECT_FIRST);
    if (this.isStreaming) return;
    this.closePacer();
    this.pacer = this.createPacer();
    this.isStreaming = true;
    this.setState("streaming");
  }

  pushFrame(frame: LedFrame): void {
    if (!this.isStreaming || this.stopping || this.disposed) return;
    const report = k1FrameReport(frame);
    if (!this.pump.running) this.pumpDevice = this.device;
    this.pump.push(report);
  }

  // One frame, then the gap the keyboard needs before the next; frames pushed meanwhile
  // replace each other.
  protected async sendFrame(report: Uint8Array): Promise<void> {
    const device = this.pumpDevice;
    const { signal } = this.controller;
    if (!device || signal.aborted || this.device !== device || !device.opened) throw new Error(K1_DISCONNECTED);
    await deadline(device.sendFeatureReport(K1F75_REPORT_ID, report), {
      timeout: this.timeout,
      timeoutError: K1_FRAME_SILENT,
      clock: this.clock,
      cancels: signalCancellation(signal, K1_DISCONNECTED),
    });
    const pacer = this.pacer;
    if (!pacer) throw new Error(PACER_CLOSED);
    await pacer.wait(FRAME_GAP_MS);
  }

  protected canSendFrame(): boolean {
    return this.isStreaming && this.pumpDevice?.opened === true;
  }

  protected async frameFailed(error: unknown): Promise<void> {
    this.pump.clear();
    this.isStreaming = false;
    this.closePacer();
    // An unplugging or a disconnect has ended the connection and says so itself.
    const device = this.pumpDevice;
    if (!device || this.device !== device || this.disconnecting) return;
    this.device = null;
    this.controller.abort();
    await closeQuietly(device);
    this.setState("disconnected", failureText(error, K1_UNREACHABLE));
  }

  // Nothing is sent: the frame in hand and its gap finish, and the keyboard keeps its colours.
  protected async runStop(): Promise<void> {
    this.isStreaming = false;
    if (this.pump.running) {
      this.setState("releasing");
      await this.pump.idle();
    }
    this.closePacer();
    this.setState(this.connected ? "connected" : "disconnected");
  }

  async disconnect(): Promise<void> {
    this.disconnecting = true;
    this.controller.abort();
    try {
      await this.stop();
    } finally {
      const device = this.device;
      this.device = null;
      await closeQuietly(device);
      this.disconnecting = false;
      this.setState("disconnected");
    }
  }

  // The facade has closed the session already.
  protected lost(reason: string): void {
    this.controller.abort();
    this.closePacer();
    this.pump.clear();
    this.isStreaming = false;
    this.device = null;
    this.setState("disconnected", reason);
  }
}
