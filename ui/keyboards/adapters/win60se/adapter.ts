// The WIN60 SE: one vendor protocol on report 0 of 64 bytes (./packets). A connect checks that
// the board is the one 61-key arrangement this adapter knows; streaming sends the newest frame
// again every 34 ms, which keeps the keyboard in software lighting. Nothing is sent to enter it
// or to leave it: about three seconds without frames and the keyboard shows its own effect again.
import { deadline } from "../../../device/deadline";
import type { DesktopHid, DesktopHidDevice } from "../../../device/desktopHid";
import { isWin60SeDevice } from "../../connection/deviceMatchers";
import {
  WIN60_SE_BAD_LIGHTING,
  WIN60_SE_CLOSED,
  WIN60_SE_CONNECT_FIRST,
  WIN60_SE_FAILED,
  WIN60_SE_FRAME_SIZE,
  WIN60_SE_LIGHTING_OFF,
  WIN60_SE_NOT_CONNECTED,
  WIN60_SE_NOT_READY,
  WIN60_SE_NOT_RECOGNISED,
  WIN60_SE_SHORT_REPLY,
  WIN60_SE_SILENT,
  WIN60_SE_START_STOPPED,
  WIN60_SE_UNPLUGGED,
  WIN60_SE_WRONG_IDENTITY,
} from "../../messages";
import type { LedFrame } from "../../models";
import { AdapterFrame } from "../shared/adapterFrame";
import { closeQuietly, failureText } from "../shared/failures";
import { evenlyPaced, sendPacedFrame } from "../shared/pacedFrame";
import type { AdapterRuntimeOptions } from "../shared/runtime";
import {
  BRIGHTNESS_BYTE,
  IDENTITY_READ,
  LIGHTING_ON_BYTE,
  LIGHTING_READ,
  WIN60_SE_FRAME_BYTES,
  WIN60_SE_PACKET_BYTES,
  WIN60_SE_REPORT_ID,
  ZONE_READ,
  answersRead,
  isWin60SeIdentity,
  lightingInRange,
  parseWin60SeLedMap,
  parseWin60SeZones,
  rowMapRead,
  win60SeFramePackets,
  win60SeRequest,
  type Win60SeCommand,
} from "./packets";

// The keyboard takes a whole frame about this often; it falls back to its own effect after some
// three seconds without one.
const FRAME_CYCLE_MS = 34;

export interface Win60SeOptions extends AdapterRuntimeOptions {
  // Reply and open deadline.
  timeout?: number;
}

export class Win60SeAdapter extends AdapterFrame {
  // A disconnect is letting the device go.
  private disconnecting = false;
  private session = 1;
  // LED -> key index of this connection; empty while not connected.
  private stream: number[] = [];
  private streamEpoch = 0;
  // The device and epoch the running pump was started under.
  private pumpOwner: { device: DesktopHidDevice; epoch: number } | null = null;
  protected readonly unpluggedText = WIN60_SE_UNPLUGGED;

  // Keeps the newest frame after sending it, so that it goes out again every cycle.
  constructor(hid: DesktopHid, options: Win60SeOptions = {}) {
    super(hid, options, { keepLatest: true });
  }

  // The byte every packet of this connection carries.
  get sessionByte(): number {
    return this.session;
  }

  private check(device: DesktopHidDevice, epoch: number): void {
    this.checkCurrent(device, epoch, WIN60_SE_CLOSED);
  }

  private cancel(): void {
    this.cancels.cancel(WIN60_SE_CLOSED);
  }

  private deadline<T>(task: Promise<T>): Promise<T> {
    return deadline(task, { timeout: this.timeout, timeoutError: WIN60_SE_SILENT, clock: this.clock, cancels: this.cancels });
  }

  private async exchange(read: Win60SeCommand): Promise<Uint8Array> {
    const device = this.device;
    if (!device) throw new Error(WIN60_SE_NOT_CONNECTED);
    const epoch = this.cancels.epoch;
    this.check(device, epoch);
    const session = this.session;
    const request = win60SeRequest(session, read.command, read.subCommand, read.payload);
    const reply = await this.exchangeOn(device, {
      send: () => device.sendReport(WIN60_SE_REPORT_ID, request),
      match: ({ reportId, data }) => {
        // A reply of an earlier connection (another session byte) or to another row never counts.
        if (reportId !== WIN60_SE_REPORT_ID || !answersRead(session, read, data)) return undefined;
        if (data.length !== WIN60_SE_PACKET_BYTES) throw new Error(WIN60_SE_SHORT_REPLY);
        return data;
      },
      timeoutError: WIN60_SE_SILENT,
    });
    this.check(device, epoch);
    return reply;
  }

  private async readLighting(): Promise<Uint8Array> {
    const reply = await this.exchange(LIGHTING_READ);
    if (!lightingInRange(reply)) throw new Error(WIN60_SE_BAD_LIGHTING);
    return reply;
  }

  async connect(device: DesktopHidDevice): Promise<void> {
    if (this.disposed || this.disconnecting || this.opening) throw new Error(WIN60_SE_NOT_READY);
    if (this.connected) return;
    if (!isWin60SeDevice(device)) throw new Error(WIN60_SE_NOT_RECOGNISED);
    this.session = ((this.randomBytes(new Uint8Array(1))[0] ?? 0) % 254) + 1;
    await this.openAndIdentify(
      device,
      { timeout: this.timeout, timeoutError: WIN60_SE_SILENT, closedError: WIN60_SE_CLOSED },
      async (epoch) => {
        this.check(device, epoch);
        if (!isWin60SeIdentity(await this.exchange(IDENTITY_READ))) throw new Error(WIN60_SE_WRONG_IDENTITY);
        const zone = parseWin60SeZones(await this.exchange(ZONE_READ));
        const rows: Uint8Array[] = [];
        for (let row = 0; row < zone.rows; row++) {
          const reply = await this.exchange(rowMapRead(row));
          rows.push(reply.slice(5, 5 + zone.rowBytes));
        }
        this.stream = parseWin60SeLedMap(rows);
        // Ranges only: the lighting may well be off until a stream begins.
        await this.readLighting();
        this.check(device, epoch);
      },
      (error) => this.fail(error),
    );
  }

  beginStream(): Promise<void> {
    return this.startOnce(() => this.startStream());
  }

  private async startStream(): Promise<void> {
    if (!this.connected || this.disposed || this.disconnecting || this.stopping) throw new Error(WIN60_SE_CONNECT_FIRST);
    if (this.isStreaming) return;
    const streamEpoch = this.streamEpoch;
    let lighting: Uint8Array;
    try {
      lighting = await this.readLighting();
    } catch (error) {
      if (!this.disposed && !this.disconnecting && this.device) await this.fail(error);
      throw error;
    }
    if (streamEpoch !== this.streamEpoch || this.disposed || this.disconnecting || !this.connected) {
      throw new Error(WIN60_SE_START_STOPPED);
    }
    if (lighting[LIGHTING_ON_BYTE] === 0 || lighting[BRIGHTNESS_BYTE] === 0) throw new Error(WIN60_SE_LIGHTING_OFF);
    this.isStreaming = true;
    this.setState("streaming");
  }

  pushFrame(frame: LedFrame): void {
    if (!this.isStreaming || this.disposed || this.disconnecting) return;
    if (frame.length !== WIN60_SE_FRAME_BYTES) throw new Error(WIN60_SE_FRAME_SIZE);
    const device = this.device;
    if (!device) return;
    if (!this.pump.running) this.pumpOwner = { device, epoch: this.cancels.epoch };
    this.pump.push(Uint8Array.from(frame));
  }

  // One cycle: the four packets back to back, then the 34 ms wait, paced by the core in one call,
  // so that a busy page cannot stretch the cycle. Begun, it is sent whole.
  protected async sendFrame(frame: Uint8Array): Promise<void> {
    const owner = this.pumpOwner;
    if (!owner) throw new Error(WIN60_SE_CLOSED);
    const { device, epoch } = owner;
    this.check(device, epoch);
    if (!this.isStreaming) return;
    const packets = win60SeFramePackets(this.session, frame, this.stream);
    await this.deadline(sendPacedFrame(device, evenlyPaced(WIN60_SE_REPORT_ID, packets, 0, { lastWait: FRAME_CYCLE_MS })));
    this.check(device, epoch);
  }

  protected canSendFrame(): boolean {
    return this.isStreaming;
  }

  protected async frameFailed(error: unknown): Promise<void> {
    // After a cancellation the connection's end has been announced already, and the adapter
    // may be connecting again: this failure belongs to nobody.
    const owner = this.pumpOwner;
    if (!owner || owner.device !== this.device || owner.epoch !== this.cancels.epoch) return;
    if (this.disconnecting || this.disposed || !this.device) return;
    await this.fail(error);
  }

  protected async runStop(): Promise<void> {
    this.streamEpoch += 1;
    this.isStreaming = false;
    this.pump.clear();
    if (this.starting) await this.starting.catch(() => {});
    if (!this.connected) return;
    // Nothing is sent: the keyboard goes back to its own effect once frames stop coming.
    this.setState("releasing");
    await this.pump.idle();
    if (this.device?.opened && !this.disposed && !this.disconnecting) this.setState("connected");
  }

  async disconnect(): Promise<void> {
    this.streamEpoch += 1;
    this.disconnecting = true;
    try {
      this.isStreaming = false;
      this.pump.clear();
      this.cancel();
      await this.pump.idle();
      const device = this.device;
      this.device = null;
      this.stream = [];
      let closeFailure: { error: unknown } | null = null;
      if (device?.opened) {
        try {
          await device.close();
        } catch (error) {
          closeFailure = { error };
        }
      }
      this.disconnecting = false;
      this.setState("disconnected");
      if (closeFailure) throw closeFailure.error;
    } finally {
      this.disconnecting = false;
    }
  }

  // Ends the connection: every awaited step fails, the device is closed and the failure is
  // announced. A connect may follow.
  private async fail(error: unknown): Promise<void> {
    this.isStreaming = false;
    this.pump.clear();
    this.stream = [];
    this.cancel();
    const device = this.device;
    this.device = null;
    // Announced at once when there is nothing to close (an unplug), before the steps it failed
    // report their own end.
    if (device?.opened) await closeQuietly(device);
    this.setState("disconnected", failureText(error, WIN60_SE_FAILED));
  }

  // The facade has closed the session already.
  protected lost(reason: string): void {
    void this.fail(new Error(reason));
  }
}
