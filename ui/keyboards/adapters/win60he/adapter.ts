// The WIN60 HE and WIN68 HE: one USB identity, one vendor protocol on output report 1 of 63
// bytes (./packets). The keyboard is put into software lighting with a mode switch, takes each 396-byte
// frame as eight packets, needs a keep-alive while frames flow, and gets its own effect back
// with the mode switch off.
import type { DesktopHid, DesktopHidDevice, HidInputReportEvent } from "../../../device/desktopHid";
import { WIN60_HE_DEVICE } from "../../connection/deviceFilters";
import { WIN60_HE_REPORT_ID, isWin60HeDevice } from "../../connection/deviceMatchers";
import {
  ADAPTER_CLOSED,
  CONNECTING,
  CONNECTION_NOT_OPEN,
  CONNECT_FIRST,
  COULD_NOT_CONNECT,
  DISCONNECTED,
  INVALID_FRAME,
  KEYBOARD_DISCONNECTED,
  KEYBOARD_NOT_CONNECTED,
  KEYBOARD_SILENT,
  KEYBOARD_UNPLUGGED,
  LIGHTING_OPERATION_BUSY,
  NO_DESKTOP_HID,
  NO_WIN60_HE_SELECTED,
  STOPPING_LIGHTING,
  UNPLUGGED_RECONNECT,
} from "../../messages";
import type { LedFrame } from "../../models";
import {
  LIGHTING_READ,
  WIN60_FRAME_BYTES,
  asksForModeSwitch,
  isLightingReply,
  win60FramePackets,
  win60KeepAlivePacket,
  win60ModePacket,
} from "./packets";
import { AdapterFrame } from "../shared/adapterFrame";
import { DEFAULT_REPLY_TIMEOUT_MS } from "../shared/exchange";
import { closeQuietly, failureText } from "../shared/failures";
import { evenlyPaced, sendPacedFrame } from "../shared/pacedFrame";
import { sleep, type AdapterRuntimeOptions } from "../shared/runtime";

const KEEP_ALIVE_MS = 1000;
const MODE_SETTLE_MS = 50;
const PACKET_GAP_MS = 2;

export type Win60HeOptions = Pick<AdapterRuntimeOptions, "clock">;

export class Win60HeAdapter extends AdapterFrame {
  // A connect is choosing, opening or identifying the keyboard.
  private busy = false;
  private hardwareOperation: Promise<unknown> | null = null;
  private heartbeatAt = 0;
  private needsSync = false;
  protected readonly unpluggedText = UNPLUGGED_RECONNECT;
  protected override readonly quietDispose = true;

  constructor(hid: DesktopHid | null | undefined, options: Win60HeOptions = {}) {
    super(hid, options);
  }

  async connect(device?: DesktopHidDevice | null): Promise<void> {
    if (this.closing || this.disposed) throw new Error(ADAPTER_CLOSED);
    if (this.busy) throw new Error(CONNECTING);
    if (this.connected) return;
    const hid = this.hid;
    if (!hid) throw new Error(NO_DESKTOP_HID);

    this.busy = true;
    let chosen: DesktopHidDevice | undefined;
    try {
      this.setState("choosing");
      const candidates = device
        ? [device]
        : await hid.requestDevice({
            filters: [WIN60_HE_DEVICE],
          });
      if (this.closing || this.disposed) throw new Error(ADAPTER_CLOSED);
      chosen = candidates.find((candidate) => isWin60HeDevice(candidate));
      if (!chosen) throw new Error(NO_WIN60_HE_SELECTED);

      this.device = chosen;
      this.setState("opening");
      await chosen.open();
      chosen.addEventListener("inputreport", this.onInputReport);
      if (this.closing || this.disposed) throw new Error(ADAPTER_CLOSED);

      // Only proves that the keyboard speaks this protocol; the bytes are not kept.
      await this.readLighting();
      if (this.device !== chosen || !chosen.opened) throw new Error(KEYBOARD_DISCONNECTED);
      this.setState("connected");
    } catch (error) {
      if (chosen) {
        chosen.removeEventListener("inputreport", this.onInputReport);
        this.device = null;
        await closeQuietly(chosen);
      }
      this.setState("disconnected", failureText(error, COULD_NOT_CONNECT));
      throw error;
    } finally {
      this.busy = false;
    }
  }

  // The twelve bytes of the keyboard's lighting reply.
  readLighting(timeout: number = DEFAULT_REPLY_TIMEOUT_MS): Promise<Uint8Array> {
    const device = this.device;
    if (!device?.opened) return Promise.reject(new Error(CONNECTION_NOT_OPEN));
    return this.exchangeOn(device, {
      send: () => this.write(LIGHTING_READ),
      match: ({ reportId, data }) =>
        reportId === WIN60_HE_REPORT_ID && isLightingReply(data) ? data.slice(5, 17) : undefined,
      // The reply alone settles the wait: it proves the write arrived.
      awaitSend: false,
      timeout,
      timeoutError: KEYBOARD_SILENT,
    });
  }

  async write(bytes: Uint8Array): Promise<void> {
    const device = this.device;
    if (!device?.opened) throw new Error(KEYBOARD_NOT_CONNECTED);
    await device.sendReport(WIN60_HE_REPORT_ID, bytes);
  }

  beginStream(): Promise<void> {
    if (!this.connected) return Promise.reject(new Error(CONNECT_FIRST));
    if (this.hardwareOperation) return Promise.reject(new Error(LIGHTING_OPERATION_BUSY));
    if (this.stopping) return Promise.reject(new Error(STOPPING_LIGHTING));
    if (this.isStreaming) return Promise.resolve();
    return this.startOnce(() => this.start());
  }

  private async start(): Promise<void> {
    await this.write(win60ModePacket(true));
    await sleep(this.clock, MODE_SETTLE_MS);
    if (!this.device?.opened) throw new Error(KEYBOARD_UNPLUGGED);
    this.heartbeatAt = this.clock.now();
    this.needsSync = false;
    this.isStreaming = true;
    this.setState("streaming");
  }

  pushFrame(frame: LedFrame): void {
    if (!this.isStreaming || this.stopping) return;
    if (frame.length !== WIN60_FRAME_BYTES) throw new Error(INVALID_FRAME);
    this.pump.push(Uint8Array.from(frame));
  }

  // One frame: the keep-alive when a second has passed, the mode switch when the keyboard asked
  // for it, then the eight packets, each followed by its 2 ms wait, paced by the core in one
  // call. Begun, it is sent whole.
  protected async sendFrame(frame: Uint8Array): Promise<void> {
    if (this.clock.now() - this.heartbeatAt >= KEEP_ALIVE_MS) {
      await this.write(win60KeepAlivePacket());
      this.heartbeatAt = this.clock.now();
    }
    if (this.needsSync && !this.stopping) {
      // Cleared first: a status report that arrives during this write asks again.
      this.needsSync = false;
      await this.write(win60ModePacket(true));
    }
    const device = this.device;
    if (!device?.opened) throw new Error(KEYBOARD_NOT_CONNECTED);
    await sendPacedFrame(device, evenlyPaced(WIN60_HE_REPORT_ID, win60FramePackets(frame), PACKET_GAP_MS));
  }

  protected canSendFrame(): boolean {
    return this.isStreaming && !this.stopping;
  }

  protected async frameFailed(error: unknown): Promise<void> {
    // A disconnect was handled already and said all there is to say.
    if (!this.device) return;
    this.pump.clear();
    if (this.device.opened) {
      try {
        await this.write(win60ModePacket(false));
      } catch {
        // The failure being reported is the first one.
      }
    }
    const device = this.device;
    if (!device) return;
    this.isStreaming = false;
    device.removeEventListener("inputreport", this.onInputReport);
    this.device = null;
    await closeQuietly(device);
    this.setState("disconnected", failureText(error, COULD_NOT_CONNECT));
  }

  protected async runStop(): Promise<void> {
    try {
      if (this.starting) await this.starting;
      await this.pump.idle();
      if (this.isStreaming && this.device?.opened) {
        this.setState("releasing");
        await this.write(win60ModePacket(false));
      }
    } finally {
      this.isStreaming = false;
      if (this.device?.opened) {
        // A connect in progress announces its own outcome; "connected" before the keyboard has
        // answered would be a lie.
        if (!this.busy) this.setState("connected");
      } else {
        this.setState("disconnected");
      }
    }
  }

  async disconnect(): Promise<void> {
    if (this.hardwareOperation) await this.hardwareOperation.catch(() => {});
    let stopFailure: { error: unknown } | null = null;
    try {
      await this.stop();
    } catch (error) {
      stopFailure = { error };
    }
    const device = this.device;
    device?.removeEventListener("inputreport", this.onInputReport);
    this.device = null;
    this.cancels.cancel(DISCONNECTED);
    await closeQuietly(device);
    this.setState("disconnected");
    if (stopFailure) throw stopFailure.error;
  }

  // Runs an operation on the open device with streaming stopped, for reading or saving the
  // keyboard's own lighting.
  withHardware<T>(operation: (device: DesktopHidDevice) => Promise<T>): Promise<T> {
    if (!this.connected || (this.closing || this.disposed)) return Promise.reject(new Error(CONNECT_FIRST));
    if (this.hardwareOperation) return Promise.reject(new Error(LIGHTING_OPERATION_BUSY));
    const task = this.runHardware(operation);
    this.hardwareOperation = task;
    return task;
  }

  private async runHardware<T>(operation: (device: DesktopHidDevice) => Promise<T>): Promise<T> {
    try {
      await this.stop();
      const device = this.device;
      if (!device?.opened || (this.closing || this.disposed)) throw new Error(KEYBOARD_DISCONNECTED);
      this.setState("configuring");
      return await operation(device);
    } finally {
      this.hardwareOperation = null;
      this.setState(this.device?.opened ? "connected" : "disconnected");
    }
  }

  private readonly onInputReport = (event: HidInputReportEvent): void => {
    if (!this.isStreaming || event.reportId !== WIN60_HE_REPORT_ID) return;
    const view = event.data;
    if (asksForModeSwitch(new Uint8Array(view.buffer, view.byteOffset, view.byteLength))) this.needsSync = true;
  };

  // The facade has closed the session already: nothing can be sent.
  protected lost(reason: string): void {
    const device = this.device;
    if (!device) return;
    this.pump.clear();
    this.isStreaming = false;
    this.cancels.cancel(KEYBOARD_DISCONNECTED);
    device.removeEventListener("inputreport", this.onInputReport);
    this.device = null;
    this.setState("disconnected", reason);
  }
}
