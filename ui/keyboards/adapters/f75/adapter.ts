// The AULA F75: feature reports of 519 bytes (./packets). A connect reads the keyboard's
// configuration, whose answer the core must see before it lets frames through; streaming is
// switched on and off by the mode reports 57 and 60, and each frame is one report 6, sent as
// soon as the previous one is answered. The short waits are plain timers: none of them lasts
// long enough to suffer from a hidden window's timer throttling.
import { deadline } from "../../../device/deadline";
import type { DesktopHid, DesktopHidDevice } from "../../../device/desktopHid";
import { isF75Device } from "../../connection/deviceMatchers";
import {
  CONNECTION_CLOSED,
  F75_CLOSED,
  F75_CONNECT_FIRST,
  F75_NOT_CONNECTED,
  F75_NOT_READY,
  F75_NOT_RECOGNISED,
  F75_SILENT,
  F75_UNPLUGGED,
  F75_UNREACHABLE,
  F75_USB_LOST,
  STOPPING_LIGHTING,
} from "../../messages";
import type { LedFrame } from "../../models";
import { K1F75_REPORT_BYTES, K1F75_REPORT_ID } from "../k1f75/reports";
import { AdapterFrame } from "../shared/adapterFrame";
import { declaresReport, findCollection } from "../shared/devicePredicates";
import { closeQuietly, failureText } from "../shared/failures";
import { sleep, type AdapterClock } from "../shared/runtime";
import { ENTER_STEPS, LEAVE_STEP, f75ConfigRequest, f75FrameReport, modeReport, parseF75Config, type ModeStep } from "./packets";

const CONFIG_TRIES = 3;
// Between the configuration request and the read of its answer.
const ANSWER_DELAY_MS = 20;
// Between the mode reports that enter software lighting.
const MODE_STEP_GAP_MS = 5;

export interface F75Options {
  // Of one transaction: a write, or the whole configuration read with its tries.
  timeout?: number;
  clock?: AdapterClock;
}

// The core takes a mode report only at the interface's full report length and ends the session
// on any other, so a mode report declared at another length (or without items) is not sent.
function declaresModeReport(device: DesktopHidDevice, reportId: number): boolean {
  const requirement = { kind: "feature" as const, reportId, bits: K1F75_REPORT_BYTES * 8 };
  return findCollection(device.collections, (collection) => declaresReport(collection, requirement)) !== undefined;
}

export class F75Adapter extends AdapterFrame {
  // Counts connects and connection ends, so that the steps of an overtaken connect stop.
  private generation = 0;
  // The device the running pump writes to.
  private pumpDevice: DesktopHidDevice | null = null;
  protected readonly unpluggedText = F75_UNPLUGGED;

  constructor(hid: DesktopHid, options: F75Options = {}) {
    super(hid, options);
  }

  // The task under the deadline of one transaction; a disconnect fails it at once.
  private async transaction<T>(task: Promise<T>): Promise<T> {
    try {
      return await deadline(task, { timeout: this.timeout, timeoutError: F75_SILENT, clock: this.clock, cancels: this.cancels });
    } catch (error) {
      throw new Error(failureText(error, F75_UNREACHABLE));
    }
  }

  private async send(reportId: number, report: Uint8Array): Promise<void> {
    const device = this.device;
    if (!device?.opened || this.disposed) throw new Error(F75_NOT_CONNECTED);
    await this.transaction(device.sendFeatureReport(reportId, report));
    if (this.device !== device || !device.opened) throw new Error(F75_USB_LOST);
  }

  // Skipped, without an error, on a keyboard that does not declare the report.
  private async sendMode(step: ModeStep): Promise<void> {
    const device = this.device;
    if (device && !declaresModeReport(device, step.reportId)) return;
    await this.send(step.reportId, modeReport(step));
  }

  async connect(device: DesktopHidDevice): Promise<void> {
    if (this.disposed || this.closing || this.opening) throw new Error(F75_NOT_READY);
    if (this.connected) return;
    if (!isF75Device(device)) throw new Error(F75_NOT_RECOGNISED);
    this.opening = true;
    const generation = ++this.generation;
    // The connect was overtaken: closed, disposed of, or moved on to another device.
    const check = () => {
      if (this.disposed || this.closing || this.device !== device || this.generation !== generation) {
        throw new Error(CONNECTION_CLOSED);
      }
    };
    try {
      this.device = device;
      this.setState("opening");
      try {
        await device.open();
        check();
        await this.transaction(this.readConfiguration(device, check));
        if (this.disposed || this.closing || this.device !== device || !device.opened) throw new Error(F75_USB_LOST);
        this.setState("connected");
      } catch (error) {
        if (this.device === device) this.device = null;
        // A device opened by a connect that was overtaken is nobody's: it is closed here too.
        await closeQuietly(device);
        this.setState("disconnected", failureText(error, F75_UNREACHABLE));
        throw error;
      }
    } finally {
      this.opening = false;
    }
  }

  // Up to three tries; a rejected answer starts the next, the third rejection is the failure.
  private async readConfiguration(device: DesktopHidDevice, check: () => void): Promise<void> {
    for (let attempt = 1; ; attempt++) {
      check();
      await device.sendFeatureReport(K1F75_REPORT_ID, f75ConfigRequest());
      await sleep(this.clock, ANSWER_DELAY_MS);
      check();
      const answer = await device.receiveFeatureReport(K1F75_REPORT_ID);
      try {
        parseF75Config(answer);
        return;
      } catch (error) {
        if (attempt >= CONFIG_TRIES) throw error;
      }
    }
  }

  beginStream(): Promise<void> {
    if (!this.connected || this.disposed || this.closing) return Promise.reject(new Error(F75_CONNECT_FIRST));
    if (this.stopping) return Promise.reject(new Error(STOPPING_LIGHTING));
    if (this.isStreaming) return Promise.resolve();
    return this.startOnce(() => this.startStream());
  }

  private async startStream(): Promise<void> {
    try {
      for (const [index, step] of ENTER_STEPS.entries()) {
        // The waits are made even where a step is skipped.
        if (index > 0) await sleep(this.clock, MODE_STEP_GAP_MS);
        await this.sendMode(step);
      }
      if (!this.device?.opened || this.disposed) throw new Error(F75_USB_LOST);
      this.isStreaming = true;
      this.setState("streaming");
    } catch (error) {
      await this.endSession(error);
      throw error;
    }
  }

  pushFrame(frame: LedFrame): void {
    if (!this.isStreaming || this.stopping || this.disposed) return;
    const report = f75FrameReport(frame);
    if (!this.pump.running) this.pumpDevice = this.device;
    this.pump.push(report);
  }

  // Each frame is one report 6, sent as soon as the previous one is answered.
  protected sendFrame(report: Uint8Array): Promise<void> {
    return this.send(K1F75_REPORT_ID, report);
  }

  protected canSendFrame(): boolean {
    return this.isStreaming;
  }

  protected async frameFailed(error: unknown): Promise<void> {
    // An unplugging has ended the connection and said so already; a connect may follow.
    if (!this.device || this.pumpDevice !== this.device) return;
    await this.endSession(error);
  }

  // A failure while streaming or starting: the keyboard is asked to take its lighting back (on
  // a best-effort basis), then let go.
  private async endSession(error: unknown): Promise<void> {
    this.pump.clear();
    this.isStreaming = false;
    try {
      await this.sendMode(LEAVE_STEP);
    } catch {
      // The device is given up either way.
    }
    const device = this.device;
    this.device = null;
    this.generation += 1;
    await closeQuietly(device);
    this.setState("disconnected", failureText(error, F75_UNREACHABLE));
  }

  protected async runStop(): Promise<void> {
    if (this.starting) await this.starting.catch(() => {});
    await this.pump.idle();
    let failure: { error: unknown } | null = null;
    if (this.isStreaming && this.device?.opened) {
      this.setState("releasing");
      try {
        await this.sendMode(LEAVE_STEP);
      } catch (error) {
        failure = { error };
        const device = this.device;
        this.device = null;
        this.generation += 1;
        await closeQuietly(device);
      }
    }
    this.isStreaming = false;
    if (this.device?.opened && !this.opening) this.setState("connected");
    else if (failure) this.setState("disconnected", failureText(failure.error, F75_UNREACHABLE));
    else this.setState("disconnected");
    if (failure) throw failure.error;
  }

  async disconnect(): Promise<void> {
    if (this.opening) this.cancels.cancel(F75_CLOSED);
    try {
      await this.stop();
    } finally {
      const device = this.device;
      this.device = null;
      this.generation += 1;
      this.isStreaming = false;
      await closeQuietly(device);
      this.setState("disconnected");
    }
  }

  // The facade has closed the session already.
  protected lost(reason: string): void {
    this.pump.clear();
    this.isStreaming = false;
    this.device = null;
    this.generation += 1;
    this.cancels.cancel(F75_USB_LOST);
    this.setState("disconnected", reason);
  }
}
