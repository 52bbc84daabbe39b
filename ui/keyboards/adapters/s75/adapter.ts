// The S75 Pro and, with its own profile, the Nova75: one command-and-acknowledge protocol over
// feature report 0 (./packets). A connect runs the handshake (probe, nine LED reads, END); each
// frame is one transaction of LIVE, the eight RGB packets (on the Nova75 one 512-byte block the
// core sends as those eight) and END. Busy and empty answers are read again on fixed delays.
// Nothing is sent to enter streaming or on stop: the keyboard takes its own lighting back once
// frames stop. A failure ends the adapter; the manager makes a new one for the next connect.
import { deadline } from "../../../device/deadline";
import type { DesktopHid, DesktopHidDevice } from "../../../device/desktopHid";
import { PACER_NOT_READY } from "../../../device/usbPacer";
import { fillPlaceholders } from "../../../i18n/translate";
import {
  S75_BUSY,
  S75_CLOSED,
  S75_CONNECTION_CLOSED,
  S75_CONNECT_FIRST,
  S75_FRAME_BUSY,
  S75_FRAME_SIZE,
  S75_LED_READS_UNFINISHED,
  S75_NOT_WIRED,
  S75_OPEN_FAILED,
  S75_RECREATE,
  S75_SILENT,
  S75_UNPLUGGED,
  S75_UNREACHABLE,
} from "../../messages";
import type { LedFrame } from "../../models";
import { AdapterFrame } from "../shared/adapterFrame";
import { cancellable } from "../shared/cancelScope";
import { failureText } from "../shared/failures";
import { sendPacedFrame, type PacedFrame } from "../shared/pacedFrame";
import type { AdapterRuntimeOptions } from "../shared/runtime";
import type { ConnectionState } from "../types";
import {
  S75_END,
  S75_FRAME_BYTES,
  S75_LIVE,
  S75_PROBE,
  S75_REPORT_ID,
  hexByte,
  isEmptyReply,
  nova75Block,
  parseS75Ack,
  s75CommandPacket,
  s75ReplyBytes,
  s75RgbPackets,
  type S75AckResult,
  type S75Command,
} from "./packets";
import { NOVA75_PROFILE, S75_PRO_PROFILE, type S75Profile } from "./profiles";
import { S75Trace, tabTag, tagNumber, visibilityWord, type PageVisibility } from "./diagnostics";

// The keyboard needs this long between a command and its acknowledgement.
const ACK_WAIT_MS = 5;
const LED_READS = 9;
const LED_READ_WAIT_MS = 1;
// An empty (or, on the Nova75, 20/00) LIVE acknowledgement is read again after each of these.
const LIVE_REREAD_DELAYS = [20, 40, 80, 160, 200, 200, 300] as const;
const END_RETRY_DELAYS = [35, 35] as const;
const LIVE_ATTEMPTS = 3;
const LIVE_ATTEMPT_WAIT_MS = 20;
const RGB_PACKET_WAIT_MS = 2;
const BEFORE_END_WAIT_MS = 5;
const FRAME_REDO_WAIT_MS = 35;
const BLOCK_LABEL = "gửi khối RGB native";

// Reports sent ahead of a command in its call, with the wait after each.
interface Spaced {
  reports: readonly Uint8Array[];
  waits: readonly number[];
  label?: string;
}
const NOTHING_BEFORE: Spaced = { reports: [], waits: [] };

// END still busy at the end of a frame: on the Nova75 the frame may be redone once.
class EndBusyError extends Error {}

// The USB operations of one transaction, each checked against the connection it began on.
interface S75Io {
  send(packet: Uint8Array, label: string): Promise<void>;
  // The read as the facade returns it (report id first).
  read(label: string): Promise<Uint8Array>;
  wait(ms: number): Promise<void>;
  // The Nova75's block; answers the milliseconds the core spent sending it.
  sendBlock?: (block: Uint8Array) => Promise<number>;
  // Packets with the wait after each, paced by the core in one call.
  sendPaced?: (frame: PacedFrame, label: string) => Promise<void>;
}

export interface S75Options extends Pick<AdapterRuntimeOptions, "clock" | "createPacer"> {
  // The limit of the open and of every USB operation.
  timeout?: number;
  // The page's visibility, as the time-out texts name it; the document's unless given.
  visibility?: () => PageVisibility;
}

function documentVisibility(): PageVisibility {
  if (typeof document === "undefined") return undefined;
  const state = document.visibilityState;
  return state === "visible" || state === "hidden" ? state : undefined;
}

export class S75ProAdapter extends AdapterFrame {
  private faulted = false;
  private terminalError: string | null = null;
  // The one frame redo after END busy has been used; available again after a clean END.
  private endRecoveryUsed = false;
  // What the diagnostic tags report.
  private readonly trace = new S75Trace();
  private readonly visibility: () => PageVisibility;
  protected readonly unpluggedText = S75_UNPLUGGED;

  constructor(
    hid: DesktopHid,
    options: S75Options = {},
    private readonly profile: S75Profile = S75_PRO_PROFILE,
  ) {
    super(hid, options);
    this.visibility = options.visibility ?? documentVisibility;
  }

  protected override setState(state: ConnectionState, error?: string): void {
    if (error === undefined) this.emitter.set(state);
    else this.emitter.set(state, this.labelled(error));
  }

  // The text with the keyboard's own name in it.
  private labelled(error: unknown): string {
    return failureText(error, S75_UNREACHABLE).replaceAll("S75 Pro", this.profile.label);
  }

  async connect(device: DesktopHidDevice): Promise<void> {
    if (this.disposed || this.closing || this.opening || this.faulted) throw new Error(S75_RECREATE);
    if (this.connected) return;
    if (!this.profile.accepts(device)) throw new Error(this.labelled(S75_NOT_WIRED));
    this.trace.begin(this.clock.now());
    await this.openAndIdentify(
      device,
      { timeout: this.timeout, timeoutError: S75_OPEN_FAILED, closedError: S75_CONNECTION_CLOSED },
      async (epoch) => {
        this.pacer = this.createPacer();
        await this.transaction((io) => this.handshake(io));
        if (this.cancels.epoch !== epoch || this.closing || !device.opened) throw new Error(S75_CONNECTION_CLOSED);
      },
      async (error) => {
        await this.fail(error);
        return new Error(this.terminalError ?? this.labelled(error));
      },
    );
  }

  private async handshake(io: S75Io): Promise<void> {
    if ((await this.command(io, S75_PROBE)) !== "ready") throw new Error(S75_BUSY);
    // What the LED reads hold is not used; the keyboard only needs all nine read.
    for (let read = 1; read <= LED_READS; read++) {
      await io.wait(LED_READ_WAIT_MS);
      s75ReplyBytes(await io.read(`đọc LED ${read}/${LED_READS}`));
    }
    if ((await this.command(io, S75_END)) !== "ready") throw new Error(S75_LED_READS_UNFINISHED);
  }

  beginStream(): Promise<void> {
    if (!this.connected || this.disposed || this.closing || this.stopping) return Promise.reject(new Error(S75_CONNECT_FIRST));
    // Nothing to send: every frame carries its own LIVE.
    this.isStreaming = true;
    this.setState("streaming");
    return Promise.resolve();
  }

  pushFrame(frame: LedFrame): void {
    if (!this.isStreaming || this.stopping || this.closing) return;
    if (frame.length !== S75_FRAME_BYTES) throw new Error(S75_FRAME_SIZE);
    this.pump.push(Uint8Array.from(frame));
  }

  // One frame, one transaction: LIVE, the RGB data, END. Three busy LIVEs drop the frame (the
  // keyboard is still drawing the last one); the next frame starts with LIVE again.
  protected async sendFrame(frame: Uint8Array): Promise<void> {
    this.trace.frameStarted = this.clock.now();
    this.trace.dataMs = -1;
    await this.transaction(async (io) => {
      for (;;) {
        let live: S75AckResult = "busy";
        for (let attempt = 1; attempt <= LIVE_ATTEMPTS && live !== "ready"; attempt++) {
          if (attempt > 1) await io.wait(LIVE_ATTEMPT_WAIT_MS);
          live = await this.command(io, S75_LIVE);
        }
        if (live !== "ready") {
          // After a redo the keyboard is stuck rather than slow.
          if (this.endRecoveryUsed) throw new EndBusyError(S75_FRAME_BUSY);
          return;
        }
        const packets = s75RgbPackets(frame, this.profile.keys);
        this.trace.stage = "rgb";
        this.trace.packet = 0;
        // Where the core paces, the RGB packets go out in END's call: each with the wait after it
        // (the 2 ms before the next packet, the 5 ms before END), so that the page's thread is not
        // needed between them.
        let beforeEnd: Spaced = NOTHING_BEFORE;
        if (io.sendBlock) {
          this.trace.dataMs = await io.sendBlock(nova75Block(packets));
          await io.wait(BEFORE_END_WAIT_MS);
        } else if (io.sendPaced) {
          this.trace.packet = 1;
          await io.wait(RGB_PACKET_WAIT_MS);
          const waits = packets.map((_, index) => (index === packets.length - 1 ? BEFORE_END_WAIT_MS : RGB_PACKET_WAIT_MS));
          beforeEnd = { reports: packets, waits, label: `gửi RGB 1-${packets.length}/${packets.length}` };
        } else {
          const started = this.clock.now();
          for (const [index, packet] of packets.entries()) {
            this.trace.packet = index + 1;
            await io.wait(RGB_PACKET_WAIT_MS);
            await io.send(packet, `gửi RGB ${index + 1}/${packets.length}`);
          }
          this.trace.dataMs = tagNumber(this.clock.now() - started);
          await io.wait(BEFORE_END_WAIT_MS);
        }
        try {
          await this.command(io, S75_END, true, beforeEnd);
        } catch (error) {
          // The core lets one LIVE follow an END busy on the Nova75: the frame is redone once.
          if (!(error instanceof EndBusyError) || !this.profile.recoverEndBusy || this.endRecoveryUsed) throw error;
          this.endRecoveryUsed = true;
          this.trace.recoveries += 1;
          await io.wait(FRAME_REDO_WAIT_MS);
          continue;
        }
        if (this.trace.lastEnd === "02/01") this.endRecoveryUsed = false;
        this.trace.frameDone();
        return;
      }
    });
  }

  // A command and its acknowledgement, with the re-reads and retries its kind allows.
  // `before`: reports that go out in the command's call, ahead of it (the frame's RGB packets).
  private async command(io: S75Io, command: S75Command, frameEnd = false, before: Spaced = NOTHING_BEFORE): Promise<S75AckResult> {
    const stage = command === S75_PROBE ? "probe" : command === S75_LIVE ? "live" : "end";
    if (before.reports.length === 0) {
      this.trace.stage = stage;
      this.trace.packet = 0;
    }
    const name = command.toString(16).toUpperCase();
    const packet = s75CommandPacket(command);
    let reads = 0;
    let read: Uint8Array = new Uint8Array();
    let reply: Uint8Array = new Uint8Array();
    const readAck = async (label: string) => {
      read = await io.read(label);
      reads += 1;
      reply = s75ReplyBytes(read);
    };
    // The command and the wait for its acknowledgement: one call where the core paces.
    const sendSettled = async (label: string) => {
      if (!io.sendPaced) {
        await io.send(packet, label);
        await io.wait(ACK_WAIT_MS);
        return;
      }
      const reports = [...before.reports, packet];
      const waits = [...before.waits, ACK_WAIT_MS];
      const started = this.clock.now();
      const call = before.label ? `${before.label}, ${label}` : label;
      await io.sendPaced({ reportId: S75_REPORT_ID, feature: true, reports, waits }, call);
      if (before.reports.length > 0) {
        this.trace.packet = before.reports.length;
        this.trace.dataMs = tagNumber(this.clock.now() - started);
        before = NOTHING_BEFORE;
      }
      this.trace.stage = stage;
    };
    await sendSettled(`gửi lệnh ${name}`);
    await readAck(`đọc ACK ${name}`);

    if (command === S75_END && frameEnd) {
      const delays = this.profile.liveEndRetryDelays ?? END_RETRY_DELAYS;
      let busySeen = false;
      for (let retry = 0; ; retry++) {
        const echoed = reply[1] ?? 0;
        const status = reply[3] ?? 0;
        this.trace.lastEnd = `${hexByte(echoed)}/${hexByte(status)}`;
        if (echoed !== S75_END || status !== 0xff) {
          // A first answer of any other kind counts as done; after a busy one only 02/01 does.
          if (!busySeen || (echoed === S75_END && status === 0x01)) return "ready";
          break;
        }
        busySeen = true;
        const delay = delays[retry];
        if (delay === undefined) break;
        await io.wait(delay);
        await sendSettled("gửi lại END 02");
        await readAck(`đọc lại END 02 ${retry + 1}/${delays.length}`);
      }
    }

    if (command === S75_LIVE) {
      for (const [index, delay] of LIVE_REREAD_DELAYS.entries()) {
        const notYet = this.profile.pollZeroLiveAck && reply[1] === S75_LIVE && reply[3] === 0x00;
        if (!isEmptyReply(reply) && !notYet) break;
        await io.wait(delay);
        await readAck(`đọc lại ACK 20 ${index + 1}/${LIVE_REREAD_DELAYS.length}`);
      }
    }

    try {
      const result = parseS75Ack(reply, command);
      if (frameEnd && command === S75_END && result === "busy") throw new EndBusyError(S75_FRAME_BUSY);
      return result;
    } catch (error) {
      const { liveEndRetryDelays, pollZeroLiveAck } = this.profile;
      const version = liveEndRetryDelays ? 6 : pollZeroLiveAck ? 5 : 4;
      const tag = this.trace.s75Tag(version, reads, isEmptyReply(reply), read.length, this.clock.now());
      const tagged = `${failureText(error, S75_UNREACHABLE)} ${tabTag(this.visibility())} ${tag}`;
      throw error instanceof EndBusyError ? new EndBusyError(tagged) : new Error(tagged);
    }
  }

  private visibilityWord(): string {
    return visibilityWord(this.visibility());
  }

  // Runs `body` with USB operations bound to the device and epoch of this moment: each one fails
  // with the closed text once the connection is replaced, closed or cancelled, and each has its
  // own time limit. The body's failure leaves as a plain error with its text.
  private async transaction<T>(body: (io: S75Io) => Promise<T>): Promise<T> {
    const device = this.device;
    const epoch = this.cancels.epoch;
    let settled = false;
    const check = () => {
      if (settled || !device?.opened || this.device !== device || this.cancels.epoch !== epoch || this.disposed) {
        throw new Error(S75_CONNECTION_CLOSED);
      }
    };
    const timed = async <R>(label: string, operation: (device: DesktopHidDevice) => Promise<R>): Promise<R> => {
      check();
      const result = await deadline(operation(device!), {
        timeout: this.timeout,
        timeoutError: () => new Error(fillPlaceholders(S75_SILENT, [label, this.visibilityWord()])),
        clock: this.clock,
        cancels: this.cancels,
      });
      check();
      return result;
    };
    const io: S75Io = {
      send: (packet, label) => {
        this.trace.lastIo = "write";
        return timed(label, (open) => open.sendFeatureReport(S75_REPORT_ID, packet));
      },
      read: async (label) => {
        this.trace.lastIo = "read";
        const view = await timed(label, (open) => open.receiveFeatureReport(S75_REPORT_ID));
        return new Uint8Array(view.buffer, view.byteOffset, view.byteLength).slice();
      },
      wait: async (ms) => {
        this.trace.lastIo = "wait";
        check();
        const pacer = this.pacer;
        if (!pacer) throw new Error(PACER_NOT_READY);
        await cancellable(pacer.wait(ms), this.cancels);
        check();
      },
    };
    if (this.profile.nativeBlock && typeof device?.sendNova75Frame === "function") {
      io.sendBlock = (block) => {
        this.trace.lastIo = "write";
        return timed(BLOCK_LABEL, (open) => open.sendNova75Frame(block));
      };
    } else if (typeof device?.sendPacedReports === "function") {
      io.sendPaced = (frame, label) => {
        this.trace.lastIo = "write";
        return timed(label, (open) => sendPacedFrame(open, frame));
      };
    }
    try {
      return await body(io);
    } catch (error) {
      throw new Error(failureText(error, S75_UNREACHABLE));
    } finally {
      settled = true;
    }
  }

  protected canSendFrame(): boolean {
    return this.isStreaming && !this.stopping;
  }

  protected async runStop(): Promise<void> {
    // Begun on the next turn, so that `stopping` is in place before anyone hears "releasing".
    await Promise.resolve();
    if (this.isStreaming) this.setState("releasing");
    // The frame in hand is finished; nothing else is sent.
    await this.pump.idle();
    this.isStreaming = false;
    // A connect in progress announces its own outcome.
    if (this.emitter.state === "disconnected" || this.opening) return;
    this.setState(this.device?.opened ? "connected" : "disconnected");
  }

  async disconnect(): Promise<void> {
    if (this.opening) this.cancels.cancel(S75_CLOSED);
    await this.stop();
    await this.dropDevice(S75_CLOSED);
    this.setState("disconnected");
  }

  // The first failure's text is kept: whatever fails after it (steps cut short by the
  // cancellation) repeats it, so every report names what ended the connection.
  private firstFailure(error: unknown): string {
    if (this.terminalError !== null) return this.terminalError;
    const text = this.labelled(error);
    this.terminalError = this.profile.diagnostics ? `${text} ${this.trace.nova75Tag(text, this.clock.now())}` : text;
    return this.terminalError;
  }

  // Ends the adapter for good: every step in progress fails, the device is closed and the
  // failure announced.
  private async fail(error: unknown): Promise<void> {
    const text = this.firstFailure(error);
    this.pump.clear();
    this.isStreaming = false;
    this.faulted = true;
    await this.dropDevice(text);
    this.setState("disconnected", text);
  }

  protected async frameFailed(error: unknown): Promise<void> {
    // A frame cut short by the failure that ended the adapter: that end is announced already.
    if (this.faulted && !this.device) return;
    await this.fail(error);
  }

  // The facade fires this before the failed command rejects, so its code is the first failure.
  protected lost(reason: string): void {
    const text = this.firstFailure(reason);
    this.pump.clear();
    this.isStreaming = false;
    this.device = null;
    this.faulted = true;
    this.cancels.cancel(text);
    this.closePacer();
    this.setState("disconnected", text);
  }
}

// The Nova75: the same protocol with its own key list, patience and diagnostics.
export class Nova75Adapter extends S75ProAdapter {
  constructor(hid: DesktopHid, options: S75Options = {}) {
    super(hid, options, NOVA75_PROFILE);
  }
}
