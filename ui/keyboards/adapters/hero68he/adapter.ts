// The wired HERO68 HE: one vendor protocol on report 9 (./packets). Before streaming the adapter
// saves the keyboard's lighting bytes and all 68 key colours, then switches it into software
// lighting; each frame goes out as colour packets and a commit, frames at least 34 ms apart. A
// stop writes the saved colours and lighting back. A failure ends the adapter for good: the
// keyboard is not restored then, and the manager builds a new adapter for the next connect.
import { deadline } from "../../../device/deadline";
import type { DesktopHid, DesktopHidDevice } from "../../../device/desktopHid";
import { PACER_CLOSED, type UsbPacer } from "../../../device/usbPacer";
import { isHero68Device } from "../../connection/deviceMatchers";
import {
  HERO68_COLOURS_MISMATCH,
  HERO68_CONNECTION_CLOSED,
  HERO68_CONNECT_FIRST,
  HERO68_DISCONNECTED,
  HERO68_INCOMPLETE_COLOURS,
  HERO68_INVALID_FRAME,
  HERO68_INVALID_LIGHTING,
  HERO68_INVALID_REPLY,
  HERO68_LIGHTING_NOT_RESTORED,
  HERO68_NOT_CONNECTED,
  HERO68_NOT_WIRED_INTERFACE,
  HERO68_OTHER_EDITION,
  HERO68_RECREATE,
  HERO68_SILENT,
  HERO68_UNPLUGGED,
  HERO68_UNREACHABLE,
} from "../../messages";
import type { LedFrame } from "../../models";
import { AdapterFrame } from "../shared/adapterFrame";
import { failureText } from "../shared/failures";
import type { AdapterRuntimeOptions } from "../shared/runtime";
import {
  COMMIT,
  HERO68_FRAME_BYTES,
  HERO68_READ_GROUPS,
  HERO68_REPORT_ID,
  IDENTITY_READ,
  LIGHTING_READ,
  SOFTWARE_LIGHTING,
  answers,
  colourReadPacket,
  colourRestorePacket,
  hero68FramePackets,
  isValidReply,
  isWiredIdentity,
  lightingBytes,
  lightingRestorePacket,
  takeColours,
} from "./packets";

const FRAME_SPACING_MS = 34;
const SOFTWARE_LIGHTING_SETTLE_MS = 20;

export interface Hero68Options extends Pick<AdapterRuntimeOptions, "clock" | "createPacer"> {
  // The limit of every open, write and reply.
  timeout?: number;
}

interface SavedLighting {
  lighting: Uint8Array;
  // R, G, B of the 68 keys in slot order.
  colors: Uint8Array;
}

export class Hero68Adapter extends AdapterFrame {
  private faulted = false;
  private original: SavedLighting | null = null;
  private touched = false;
  // When the last frame began, on the monotonic clock; null before the first frame of a stream.
  private lastFrameAt: number | null = null;
  protected readonly unpluggedText = HERO68_UNPLUGGED;

  constructor(hid: DesktopHid | null | undefined, options: Hero68Options = {}) {
    super(hid, options, { spaced: true });
  }

  async connect(device: DesktopHidDevice): Promise<void> {
    if (this.disposed || this.closing || this.opening || this.faulted) throw new Error(HERO68_RECREATE);
    if (this.connected) return;
    if (!device || !isHero68Device(device)) throw new Error(HERO68_NOT_WIRED_INTERFACE);

    await this.openAndIdentify(
      device,
      { timeout: this.timeout, timeoutError: HERO68_SILENT, closedError: HERO68_CONNECTION_CLOSED },
      async (epoch) => {
        this.check(device, epoch);
        if (!isWiredIdentity(await this.exchange(IDENTITY_READ))) throw new Error(HERO68_OTHER_EDITION);
        await this.readLighting();
        this.pacer = this.createPacer();
      },
      (error) => this.fail(error),
    );
  }

  async beginStream(): Promise<void> {
    if (this.stopping) await this.stopping.catch(() => {});
    if (this.starting) return this.starting;
    if (this.isStreaming) return;
    if (!this.connected || this.disposed || this.closing || this.faulted) throw new Error(HERO68_CONNECT_FIRST);
    return this.startOnce(() => this.start());
  }

  private async start(): Promise<void> {
    try {
      this.emitter.set("configuring");
      const lighting = await this.readLighting();
      const colors = new Uint8Array(HERO68_FRAME_BYTES);
      for (let k = 0; k < HERO68_READ_GROUPS; k++) {
        const check = takeColours(k, await this.exchange(colourReadPacket(k)), colors);
        if (check === "incomplete") throw new Error(HERO68_INCOMPLETE_COLOURS);
        if (check === "mismatch") throw new Error(HERO68_COLOURS_MISMATCH);
      }
      // A stop that came meanwhile wins: nothing was switched, so nothing needs restoring.
      if (this.stopping) return;
      this.original = { lighting, colors };
      this.touched = true;
      const [first, second, third] = SOFTWARE_LIGHTING;
      await this.send(first);
      await this.packetPacer().wait(SOFTWARE_LIGHTING_SETTLE_MS);
      await this.send(second);
      await this.send(third);
      this.lastFrameAt = null;
      this.isStreaming = true;
      this.emitter.set("streaming");
    } catch (error) {
      await this.fail(error);
      throw error;
    }
  }

  pushFrame(frame: LedFrame): void {
    if (!this.isStreaming || this.stopping || this.disposed) return;
    if (frame.length !== HERO68_FRAME_BYTES) {
      void this.fail(new Error(HERO68_INVALID_FRAME));
      return;
    }
    this.pump.push(Uint8Array.from(frame));
  }

  // Frames begin at least 34 ms apart. The gap is measured on the monotonic clock: a wall clock
  // set back must not turn into a wait longer than the pacer takes.
  protected override async spaceFrames(): Promise<void> {
    if (this.lastFrameAt === null) return;
    const elapsed = this.clock.now() - this.lastFrameAt;
    const wait = Math.ceil(Math.min(FRAME_SPACING_MS, Math.max(0, FRAME_SPACING_MS - elapsed)));
    if (wait > 0) await this.packetPacer().wait(wait);
  }

  // Begun, a frame is sent whole; no reply is awaited while streaming. The spacing counts from
  // the moment its first packet has been written, so that it holds on the wire too: a first
  // packet that took longer to go out must not shorten the gap the keyboard sees.
  protected async sendFrame(frame: Uint8Array): Promise<void> {
    const [first, ...rest] = hero68FramePackets(frame);
    if (first) await this.send(first);
    this.lastFrameAt = this.clock.now();
    for (const packet of rest) await this.send(packet);
  }

  protected canSendFrame(): boolean {
    return this.isStreaming && !this.stopping && !this.disposed;
  }

  protected frameFailed(error: unknown): Promise<void> {
    return this.fail(error);
  }

  protected async runStop(): Promise<void> {
    try {
      if (this.starting) await this.starting;
      await this.pump.idle();
      const saved = this.original;
      if (saved && this.touched && this.device?.opened) {
        this.emitter.set("releasing");
        for (let k = 0; k < HERO68_READ_GROUPS; k++) await this.send(colourRestorePacket(k, saved.colors));
        await this.send(lightingRestorePacket(saved.lighting));
        await this.send(COMMIT);
      }
      this.original = null;
      this.touched = false;
      this.isStreaming = false;
      // A connect in progress announces its own outcome.
      if (this.device?.opened && !this.opening) this.emitter.set("connected");
    } catch (error) {
      await this.fail(error);
      throw error;
    }
  }

  async disconnect(): Promise<void> {
    if (this.opening) this.cancels.cancel(HERO68_DISCONNECTED);
    try {
      await this.stop();
    } catch {
      // The stop's failure has ended the adapter and said so already.
    }
    await this.dropDevice(HERO68_DISCONNECTED);
    this.emitter.set("disconnected");
  }

  // The seven lighting bytes.
  private async readLighting(): Promise<Uint8Array> {
    const lighting = lightingBytes(await this.exchange(LIGHTING_READ));
    if (!lighting) throw new Error(HERO68_INVALID_LIGHTING);
    return lighting;
  }

  private check(device: DesktopHidDevice, epoch: number): void {
    this.checkCurrent(device, epoch, HERO68_CONNECTION_CLOSED);
  }

  // A step under the adapter's time limit, ended at once by a cancellation.
  private limited<T>(task: Promise<T>): Promise<T> {
    return deadline(task, {
      timeout: this.timeout,
      timeoutError: HERO68_SILENT,
      clock: this.clock,
      cancels: this.cancels,
    }).catch((error: unknown) => {
      throw error instanceof Error && error.message ? error : new Error(failureText(error, HERO68_UNREACHABLE));
    });
  }

  private async send(packet: Uint8Array): Promise<void> {
    const device = this.device;
    if (!device) throw new Error(HERO68_NOT_CONNECTED);
    const epoch = this.cancels.epoch;
    this.check(device, epoch);
    await this.limited(device.sendReport(HERO68_REPORT_ID, packet));
    this.check(device, epoch);
  }

  // One request and its reply: the first report 9 that answers it settles the wait, and fails
  // it when it is malformed.
  private exchange(packet: Uint8Array): Promise<Uint8Array> {
    const device = this.device;
    if (!device) return Promise.reject(new Error(HERO68_NOT_CONNECTED));
    return this.exchangeOn(device, {
      send: () => this.send(packet),
      match: ({ reportId, data }) => {
        if (reportId !== HERO68_REPORT_ID || !answers(packet, data)) return undefined;
        if (!isValidReply(data)) throw new Error(HERO68_INVALID_REPLY);
        return data;
      },
      timeoutError: HERO68_SILENT,
    });
  }

  private packetPacer(): UsbPacer {
    if (!this.pacer) throw new Error(PACER_CLOSED);
    return this.pacer;
  }

  // Ends the adapter. What was saved is dropped unwritten: the keyboard may stay in software
  // lighting, which the announced text tells the user how to leave.
  // The first cause of the failure: steps still under way that fail in turn repeat it, so the
  // lasting message stays the one that ended the adapter.
  private failure: string | null = null;

  private async fail(error: unknown): Promise<void> {
    this.pump.clear();
    this.isStreaming = false;
    this.original = null;
    this.touched = false;
    this.faulted = true;
    const text = (this.failure ??= failureText(error, HERO68_UNREACHABLE));
    await this.dropDevice(text);
    this.emitter.set("disconnected", `${text} ${HERO68_LIGHTING_NOT_RESTORED}`);
  }

  protected lost(reason: string): void {
    void this.fail(new Error(reason));
  }
}
