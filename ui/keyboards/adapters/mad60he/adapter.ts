// The MADLIONS MAD60 HE, V2 board (373B:1120) and standard board (373B:105D, RGB edition 1054):
// one request-and-echo protocol on report 0 of 32 bytes (./packets). Every packet waits for its
// echo before the next goes, each behind a 2 ms wait. Before streaming the adapter saves the
// lighting information and all 70 colours, then writes the information back in its live form;
// stop writes the saved colours and information back. A frame's ten colour writes go to the core
// in one call, which keeps the same waits and echoes on its own clock. A failure ends the adapter
// without restoring anything: the keyboard loads its stored configuration when it is plugged in
// again, and the failure's text says so.
import type { DesktopHid, DesktopHidDevice } from "../../../device/desktopHid";
import { HID_PACED_FRAME_DEADLINE } from "../../../device/hidErrors";
import { MAD60_DEVICE, MAD60_RGB_DEVICE, MAD60_V2_DEVICE } from "../../connection/deviceFilters";
import { isMad60Device } from "../../connection/deviceMatchers";
import {
  MAD60_CLOSED,
  MAD60_CONNECTION_CLOSED,
  MAD60_CONNECT_FIRST,
  MAD60_INVALID_FRAME,
  MAD60_NOT_CONNECTED,
  MAD60_NOT_IDENTIFIED,
  MAD60_OPEN_FAILED,
  MAD60_ORIGINAL_IDS,
  MAD60_PACING_NOT_READY,
  MAD60_PROTOCOL_UNSUPPORTED,
  MAD60_RECREATE,
  MAD60_REPLY_NEEDS_32_BYTES,
  MAD60_RESTORE_ADVICE,
  MAD60_SILENT,
  MAD60_UNPLUGGED,
  MAD60_UNREACHABLE,
  MAD60_V2_IDS,
} from "../../messages";
import type { LedFrame } from "../../models";
import { AdapterFrame } from "../shared/adapterFrame";
import { cancellable } from "../shared/cancelScope";
import { failureText } from "../shared/failures";
import { evenlyPaced, sendPacedFrame } from "../shared/pacedFrame";
import type { AdapterRuntimeOptions } from "../shared/runtime";
import {
  INFORMATION_READ,
  MAD60_BLOCKS,
  MAD60_FRAME_BYTES,
  MAD60_PACKET_BYTES,
  MAD60_PROTOCOL,
  MAD60_REPORT_ID,
  PROTOCOL_READ,
  blockColours,
  blockOffset,
  colourReadPacket,
  echoLength,
  informationWritePacket,
  isEchoOf,
  mad60ColourWrites,
  protocolOf,
} from "./packets";

const PACKET_GAP_MS = 2;

export type Mad60Variant = "v2" | "original";

const VARIANTS = {
  original: { devices: [MAD60_DEVICE, MAD60_RGB_DEVICE], ids: MAD60_ORIGINAL_IDS },
  v2: { devices: [MAD60_V2_DEVICE], ids: MAD60_V2_IDS },
} as const;

export interface Mad60Options extends Pick<AdapterRuntimeOptions, "clock" | "createPacer"> {
  // The reply and open deadline; DEFAULT_REPLY_TIMEOUT_MS (1600 ms) unless given.
  timeout?: number;
}

// What was saved before streaming, written back on stop.
interface SavedLighting {
  information: Uint8Array;
  colours: Uint8Array;
}

export class Mad60Adapter extends AdapterFrame {
  private faulted = false;
  private original: SavedLighting | null = null;
  protected readonly unpluggedText = MAD60_UNPLUGGED;

  constructor(
    hid: DesktopHid | null | undefined,
    readonly variant: Mad60Variant = "v2",
    options: Mad60Options = {},
  ) {
    super(hid, options);
  }

  async connect(device: DesktopHidDevice): Promise<void> {
    if (this.disposed || this.closing || this.opening || this.faulted) throw new Error(MAD60_RECREATE);
    if (this.connected) return;
    const variant = VARIANTS[this.variant];
    if (!device || !variant.devices.some((identity) => isMad60Device(device, identity))) {
      throw new Error(MAD60_NOT_IDENTIFIED.replace("{0}", variant.ids));
    }

    await this.openAndIdentify(
      device,
      { timeout: this.timeout, timeoutError: MAD60_OPEN_FAILED, closedError: MAD60_CONNECTION_CLOSED },
      async (epoch) => {
        this.check(device, epoch);
        this.pacer = this.createPacer();
        const protocol = protocolOf(await this.exchange(PROTOCOL_READ));
        if (protocol !== MAD60_PROTOCOL) throw new Error(MAD60_PROTOCOL_UNSUPPORTED.replace("{0}", String(protocol)));
        await this.wait();
        // Only proves that the keyboard answers it; streaming reads it again.
        await this.exchange(INFORMATION_READ);
      },
      (error) => this.fail(error),
    );
  }

  beginStream(): Promise<void> {
    if (this.stopping) {
      // A stop that failed has ended the adapter, which the checks below then refuse.
      return this.stopping.catch(() => {}).then(() => this.beginStream());
    }
    if (this.starting) return this.starting;
    if (this.isStreaming) return Promise.resolve();
    if (!this.connected || this.disposed || this.closing || this.faulted) {
      return Promise.reject(new Error(MAD60_CONNECT_FIRST));
    }
    return this.startOnce(() =>
      this.start().catch(async (error: unknown) => {
        await this.fail(error);
        throw error;
      }),
    );
  }

  // Saves the lighting, then switches software lighting on with the live information write.
  private async start(): Promise<void> {
    this.setState("configuring");
    const information = await this.exchange(INFORMATION_READ);
    const colours = new Uint8Array(MAD60_FRAME_BYTES);
    for (const block of MAD60_BLOCKS) {
      await this.wait();
      colours.set(blockColours(await this.exchange(colourReadPacket(block))), blockOffset(block));
    }
    // A stop began meanwhile: the keyboard never left its own lighting.
    if (this.stopping) return;
    this.original = { information, colours };
    await this.wait();
    await this.exchange(informationWritePacket(information, "live"));
    this.isStreaming = true;
    this.setState("streaming");
  }

  pushFrame(frame: LedFrame): void {
    if (!this.isStreaming || this.stopping || this.disposed) return;
    if (frame.length !== MAD60_FRAME_BYTES) {
      void this.fail(new Error(MAD60_INVALID_FRAME));
      return;
    }
    this.pump.push(Uint8Array.from(frame));
  }

  // Ten colour writes, each 2 ms after the one before has been echoed: the wait in front of the
  // first here, the rest by the core, which sends each write only after the echo of the one
  // before. Begun, it is sent whole.
  protected async sendFrame(frame: Uint8Array): Promise<void> {
    await this.wait();
    await this.sendEchoed(mad60ColourWrites(frame));
  }

  protected canSendFrame(): boolean {
    return this.isStreaming && !this.stopping;
  }

  protected frameFailed(error: unknown): Promise<void> {
    return this.fail(error);
  }

  protected async runStop(): Promise<void> {
    try {
      // Their failures have been handled where they happened.
      if (this.starting) await this.starting.catch(() => {});
      await this.pump.idle();
      const original = this.original;
      if (original && this.device?.opened) {
        this.setState("releasing");
        for (const body of mad60ColourWrites(original.colours)) {
          await this.wait();
          await this.exchange(body);
        }
        await this.wait();
        await this.exchange(informationWritePacket(original.information, "restore"));
        this.original = null;
      }
      this.isStreaming = false;
      // A connect in progress announces its own outcome.
      if (this.device?.opened && !this.opening) this.setState("connected");
    } catch (error) {
      await this.fail(error);
      throw error;
    }
  }

  // A failed release has ended the adapter and announced it; the device is let go either way.
  async disconnect(): Promise<void> {
    if (this.opening) this.cancels.cancel(MAD60_CLOSED);
    try {
      await this.stop();
    } catch {
      // Announced by the failure path.
    }
    await this.dropDevice(MAD60_CLOSED);
    this.setState("disconnected");
  }

  // Fails when the step that began on `device` under `epoch` no longer counts.
  private check(device: DesktopHidDevice, epoch: number): void {
    this.checkCurrent(device, epoch, MAD60_CONNECTION_CLOSED);
  }

  // One packet and its echo: the first input report of report 0 that repeats the packet's
  // leading bytes. Other reports are ignored and cannot end the wait early.
  private async exchange(body: Uint8Array): Promise<Uint8Array> {
    const device = this.device;
    if (!device) throw new Error(MAD60_NOT_CONNECTED);
    const epoch = this.cancels.epoch;
    this.check(device, epoch);
    const reply = await this.exchangeOn(device, {
      send: () => device.sendReport(MAD60_REPORT_ID, body),
      match: ({ reportId, data }) => {
        if (reportId !== MAD60_REPORT_ID || !isEchoOf(body, data)) return undefined;
        if (data.length !== MAD60_PACKET_BYTES) throw new Error(MAD60_REPLY_NEEDS_32_BYTES);
        return data;
      },
      timeoutError: MAD60_SILENT,
    });
    this.check(device, epoch);
    return reply;
  }

  // Packets sent by the core in one call, each awaiting its echo and then PACKET_GAP_MS before
  // the next; ended at once by a cancellation, as an exchange is.
  private async sendEchoed(bodies: Uint8Array[]): Promise<void> {
    const device = this.device;
    if (!device) throw new Error(MAD60_NOT_CONNECTED);
    const epoch = this.cancels.epoch;
    this.check(device, epoch);
    const echo = Math.min(...bodies.map(echoLength));
    const frame = evenlyPaced(MAD60_REPORT_ID, bodies, PACKET_GAP_MS, { lastWait: 0, echo });
    await cancellable(sendPacedFrame(device, frame), this.cancels);
    this.check(device, epoch);
  }

  private async wait(): Promise<void> {
    const device = this.device;
    const pacer = this.pacer;
    if (!device || !pacer) throw new Error(MAD60_PACING_NOT_READY);
    const epoch = this.cancels.epoch;
    await pacer.wait(PACKET_GAP_MS);
    this.check(device, epoch);
  }

  // Ends the adapter for good. Every run announces its own text, so one failure seen from two
  // sides (the facade's disconnect event, then the write that caused it) is announced twice.
  // The first cause of the failure. Steps still under way fail in turn (a pump waiting on the
  // pacer that was just closed, say) and announce again; they repeat this cause, so the lasting
  // message stays the one that ended the adapter.
  private failure: string | null = null;

  private async fail(error: unknown): Promise<void> {
    const text = (this.failure ??= mad60FailureText(error));
    this.pump.clear();
    this.isStreaming = false;
    this.original = null;
    this.faulted = true;
    await this.dropDevice(text);
    this.setState("disconnected", `${text} ${MAD60_RESTORE_ADVICE}`);
  }

  // The facade has closed the session already: nothing can be sent.
  protected lost(reason: string): void {
    void this.fail(new Error(reason));
  }
}

// A frame the core gave up on at its time limit is an echo that never came: the keyboard did
// not respond.
function mad60FailureText(error: unknown): string {
  const text = failureText(error, MAD60_UNREACHABLE);
  return text === HID_PACED_FRAME_DEADLINE ? MAD60_SILENT : text;
}

export class Mad60V2Adapter extends Mad60Adapter {
  constructor(hid: DesktopHid | null | undefined, options: Mad60Options = {}) {
    super(hid, "v2", options);
  }
}

export class Mad60OriginalAdapter extends Mad60Adapter {
  constructor(hid: DesktopHid | null | undefined, options: Mad60Options = {}) {
    super(hid, "original", options);
  }
}
