// MAD 60 V2 boards with New Star firmware: one packet protocol on report 6 (./packets), one
// packet at a time, each answered before the next goes out. A connect reads the identity (which
// gives the LED count) and the LED map; each frame goes out in the keyboard's LED order, chunk by
// chunk. The first frame puts the keyboard into software lighting; the release on stop gives it
// its own lighting back.
import type { DesktopHid, DesktopHidDevice } from "../../../device/desktopHid";
import { HID_IO, HID_WRITE_TIMEOUT } from "../../../device/hidErrors";
import { PACER_CLOSED } from "../../../device/usbPacer";
import { isNewStarDevice } from "../../connection/deviceMatchers";
import { NEWSTAR_BUSY, NEWSTAR_CLOSED, NEWSTAR_NOT_RECOGNISED } from "../../messages";
import type { LedFrame } from "../../models";
import { AdapterFrame } from "../shared/adapterFrame";
import { closeQuietly, failureText } from "../shared/failures";
import type { AdapterRuntimeOptions } from "../shared/runtime";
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

export class NewStarAdapter extends AdapterFrame {
  // LED -> key (0..60) or -1, from the LED map; empty while not connected.
  private targets: number[] = [];
  // A frame went out since the last release: the keyboard is in software lighting.
  private touched = false;
  // The device and epoch the running sender began under: a failure of an earlier connection's
  // sender is nobody's to report.
  private pumpOwner: { device: DesktopHidDevice; epoch: number } | null = null;
  protected readonly unpluggedText = HID_IO;

  constructor(hid: DesktopHid, options: NewStarOptions = {}) {
    super(hid, options);
  }

  private check(device: DesktopHidDevice, epoch: number): void {
    this.checkCurrent(device, epoch, NEWSTAR_CLOSED);
  }

  // One packet and its reply's data.
  private async exchange(packet: Uint8Array): Promise<Uint8Array> {
    const device = this.device;
    if (!device) throw new Error(NEWSTAR_CLOSED);
    const epoch = this.cancels.epoch;
    const reply = await this.exchangeOn(device, {
      send: () => device.sendReport(NEWSTAR_REPORT_ID, packet),
      match: ({ reportId, data }) => (reportId === NEWSTAR_REPORT_ID ? parseNewStarReply(data, packet) : undefined),
      timeoutError: HID_WRITE_TIMEOUT,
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
    await this.openAndIdentify(
      device,
      // No limit of the adapter's own: the facade's command deadline bounds the open, and a
      // loaded machine may well take longer than one exchange's limit to open a session.
      { closedError: NEWSTAR_CLOSED },
      async (epoch) => {
        this.check(device, epoch);
        const identity = await this.command(NEWSTAR_IDENTITY, NEWSTAR_IDENTITY_BYTES);
        const { ledSlots } = parseNewStarIdentity(identity, device.productId);
        const map = await this.command(NEWSTAR_LED_MAP, ledSlots * 3);
        this.targets = parseNewStarLedMap(map, ledSlots);
        this.check(device, epoch);
      },
      (error) => this.fail(error),
    );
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

  protected async sendFrame(leds: Uint8Array): Promise<void> {
    this.touched = true;
    await this.command(NEWSTAR_FRAME, leds.length, leds);
    const pacer = this.pacer;
    if (!pacer) throw new Error(PACER_CLOSED);
    await pacer.wait(FRAME_PAUSE_MS);
  }

  protected canSendFrame(): boolean {
    return this.isStreaming && !this.stopping && !this.disposed;
  }

  protected async frameFailed(error: unknown): Promise<void> {
    const owner = this.pumpOwner;
    if (!owner || owner.device !== this.device || owner.epoch !== this.cancels.epoch) return;
    await this.fail(error);
  }

  protected async runStop(): Promise<void> {
    try {
      await this.release();
    } finally {
      this.closePacer();
      this.isStreaming = false;
      if (this.device?.opened && !this.opening && !this.disposed) this.setState("connected");
    }
  }

  private async release(): Promise<void> {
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

  // The facade has closed the session already.
  protected lost(reason: string): void {
    this.cancel();
    this.pump.clear();
    this.isStreaming = false;
    this.closePacer();
    this.device = null;
    this.targets = [];
    this.touched = false;
    this.setState("disconnected", reason);
  }
}
