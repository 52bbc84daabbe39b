// The keyboard adapters' device object, in the shape of the browser's HID interface, carried
// to the core's HID commands. Every command runs under a deadline, every failure leaves as
// an "HID_" code, any failed command ends the session and reports a disconnect, and a
// generation counter makes the late results of abandoned work fail instead of acting.
import {
  DEFAULT_COMMAND_TIMEOUT_MS,
  HID_FRAME_DEADLINE,
  HID_INVALID_REPORT,
  HID_IO,
  HID_PACED_FRAME_DEADLINE,
  HID_WRITE_TIMEOUT,
  toHidError,
  withDeadline,
} from "./hidErrors";
import { systemClock, type MonotonicClock } from "./deadline";
import { reportBits, type HidCollection, type HidDeviceEntry, type HidInputEvent } from "./hidTypes";

export const NO_SUPPORTED_KEYBOARD =
  "Không tìm thấy bàn phím được hỗ trợ. Cắm cáp USB và đóng driver RGB khác.";
export const INVALID_DEVICE_SELECTION = "Invalid device selection.";
export const DEVICE_CLOSED = "Device is closed.";

const NOVA75_BLOCK_BYTES = 512;
const NOVA75_MAX_MS = 100;

// How long a failed command waits for the core's own last event of its session before the
// failure itself is taken as the end.
export const SESSION_END_WAIT_MS = 500;

// Answers the core gives a command that reached it after the session had ended by itself (and
// also, for other reasons, to a live session: a full queue, a slow reply). They tell nothing of
// why the session ended; the core's last event does, so it is waited for.
const SESSION_GONE_CODES: ReadonlySet<string> = new Set([
  "HID_QUEUE_UNAVAILABLE",
  "HID_STALE_SESSION",
  HID_WRITE_TIMEOUT,
]);

// A failed command that waits for the session's last event: the refusals above, and a device
// failure, which ends the session on the core's side and may be an unplug.
function awaitsSessionEnd(code: string): boolean {
  return code === HID_IO || SESSION_GONE_CODES.has(code);
}

// What is known of one session's end until it is announced.
interface SessionEnd {
  // The core's last event has come, with its reason.
  heard: boolean;
  reason: string | null;
  // The first code of a command of the session that says why it ended.
  failure: string | null;
  // The end is being announced (or was dropped); `done` settles once it is.
  announcing: boolean;
  woken: () => void;
  wake: Promise<void>;
  finish: () => void;
  done: Promise<void>;
}

function sessionEnd(): SessionEnd {
  let woken!: () => void;
  let finish!: () => void;
  const wake = new Promise<void>((resolve) => (woken = resolve));
  const done = new Promise<void>((resolve) => (finish = resolve));
  return { heard: false, reason: null, failure: null, announcing: false, woken, wake, finish, done };
}

// Waits for `wake`, at most `ms`.
async function waitAtMost(clock: MonotonicClock, wake: Promise<void>, ms: number): Promise<void> {
  let timer: unknown;
  const timeUp = new Promise<void>((resolve) => (timer = clock.setTimeout(resolve, ms)));
  await Promise.race([wake, timeUp]);
  clock.clearTimeout(timer);
}

// The two functions the facade needs of the host: a command call and the "hid-input" events.
export interface DesktopHidBridge {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(handler: (payload: HidInputEvent) => void): Promise<() => void>;
}

export interface HidDeviceFilter {
  vendorId: number;
  productId: number;
  usagePage?: number;
  usage?: number;
}

// Asks the user which of the offered entries to use; nothing when the user declines.
export type HidDeviceChooser = (
  entries: readonly HidDeviceEntry[],
) => Promise<Pick<HidDeviceEntry, "id"> | null | undefined>;

export type HidBytes = BufferSource | ArrayLike<number>;

// EventTarget, with listeners of `Type` typed as taking an `E` (other types as EventTarget has them).
type EventTargetOf<Type extends string, E extends Event> = new () => {
  addEventListener(type: Type, listener: (event: E) => void, options?: boolean | AddEventListenerOptions): void;
  removeEventListener(type: Type, listener: (event: E) => void, options?: boolean | EventListenerOptions): void;
} & EventTarget;

export class HidInputReportEvent extends Event {
  constructor(
    readonly reportId: number,
    readonly data: DataView,
  ) {
    super("inputreport");
  }
}

export class HidConnectionEvent extends Event {
  // Present only when the core or the failed command gave a reason.
  declare readonly error?: string;

  constructor(
    readonly device: DesktopHidDevice,
    error?: string | null,
  ) {
    super("disconnect");
    if (error) this.error = error;
  }
}

function fail(message: string): Error {
  return new Error(message);
}

// The failure of `command` as the facade names it: the core's code, except where one code of the
// core stands for two limits and the command tells which.
function commandFailure(command: string, error: unknown): Error {
  const failure = toHidError(error);
  if (command === "hid_write_paced" && failure.message === HID_FRAME_DEADLINE) return fail(HID_PACED_FRAME_DEADLINE);
  return failure;
}

function isByte(value: unknown): value is number {
  return Number.isInteger(value) && (value as number) >= 0 && (value as number) <= 255;
}

function byteArray(bytes: HidBytes): number[] {
  // Every report of every frame passes here: a plain copy, without a view or an iterator.
  if (bytes instanceof Uint8Array) {
    const out = new Array<number>(bytes.length);
    for (let at = 0; at < bytes.length; at++) out[at] = bytes[at] as number;
    return out;
  }
  if (ArrayBuffer.isView(bytes)) return Array.from(new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength));
  if (typeof (bytes as ArrayLike<number>).length === "number") return Array.from(bytes as ArrayLike<number>);
  return Array.from(new Uint8Array(bytes as ArrayBuffer));
}

function byteView(bytes: readonly number[]): DataView {
  return new DataView(Uint8Array.from(bytes).buffer);
}

function matches(entry: HidDeviceEntry, filter: HidDeviceFilter): boolean {
  return (
    entry.vendorId === filter.vendorId &&
    entry.productId === filter.productId &&
    Array.isArray(entry.collections) &&
    entry.collections.some(
      (collection) =>
        (filter.usagePage === undefined || collection.usagePage === filter.usagePage) &&
        (filter.usage === undefined || collection.usage === filter.usage),
    )
  );
}

function once(unlisten: () => void): () => void {
  let done = false;
  return () => {
    if (done) return;
    done = true;
    unlisten();
  };
}

export class DesktopHidDevice extends (EventTarget as EventTargetOf<"inputreport", HidInputReportEvent>) {
  readonly productName: string;
  readonly vendorId: number;
  readonly productId: number;
  readonly collections: readonly HidCollection[];
  session: number | null = null;
  unlisten: (() => void) | null = null;
  generation = 0;
  // Commands sent whose outcome is not yet settled and accounted for, by session.
  private readonly inFlight = new Map<number, number>();
  // Sessions whose end is known or awaited and not yet announced. The disconnect is announced
  // once the core's last event has come and no command of the session is in flight, so that it
  // carries the reason those commands give.
  private readonly ends = new Map<number, SessionEnd>();
  // The close of the last session, until the core has answered it.
  private closing: Promise<void> | null = null;

  constructor(
    readonly info: HidDeviceEntry,
    readonly bridge: DesktopHidBridge,
    readonly timeout: number,
    readonly disconnected: (reason: string | null) => void,
    // Times the wait for the core's last event.
    readonly clock: MonotonicClock = systemClock,
  ) {
    super();
    this.productName = info.productName;
    this.vendorId = info.vendorId;
    this.productId = info.productId;
    this.collections = info.collections;
  }

  get opened(): boolean {
    return this.session !== null;
  }

  async open(): Promise<void> {
    if (this.opened) return;
    const generation = ++this.generation;
    const current = () => this.generation === generation;
    let unlisten: (() => void) | null = null;
    try {
      // Subscribed before the session exists, so that no input report of it can be missed.
      unlisten = once(await this.bridge.listen((payload) => this.onInput(generation, payload)));
      if (!current()) throw fail(HID_IO);
      this.unlisten = unlisten;

      const request = this.bridge.invoke("hid_open", { id: this.info.id });
      // A session that arrives after this open was overtaken, even after the deadline, is
      // closed again: nobody else will ever know its id.
      let released = false;
      const release = (session: unknown) => {
        if (released || typeof session !== "number") return;
        released = true;
        this.closeSession(session).catch(() => {});
      };
      request.then(
        (session) => {
          if (!current()) release(session);
        },
        () => {},
      );
      const session = await withDeadline(request, this.timeout);
      if (!current()) {
        release(session);
        throw fail(HID_IO);
      }
      if (typeof session !== "number") throw fail(HID_IO);
      this.session = session;
    } catch (error) {
      if (current()) this.generation += 1;
      if (unlisten) {
        unlisten();
        if (this.unlisten === unlisten) this.unlisten = null;
      }
      throw toHidError(error);
    }
  }

  // Settles once the core has answered the close of the last session, also where that close was
  // begun by the session's end (the core's last event): a new choice awaits it, so that its open
  // never meets the session still being closed. A failure belongs to the close that was begun.
  close(): Promise<void> {
    this.generation += 1;
    const session = this.session;
    this.session = null;
    const unlisten = this.unlisten;
    this.unlisten = null;
    unlisten?.();
    if (session === null) return this.closing?.catch(() => {}) ?? Promise.resolve();
    const closing = this.closeSession(session).finally(() => {
      if (this.closing === closing) this.closing = null;
    });
    this.closing = closing;
    return closing;
  }

  async closeSession(session: number): Promise<void> {
    try {
      await withDeadline(this.bridge.invoke("hid_close", { session }), this.timeout);
    } catch (error) {
      throw toHidError(error);
    }
  }

  // A command of the open session. Any failure ends the session: the adapters start over
  // from a fresh open rather than guess what state the keyboard is in. The disconnect is
  // announced before the command settles.
  async io(command: string, args: Record<string, unknown>): Promise<unknown> {
    const session = this.session;
    if (session === null) throw fail(DEVICE_CLOSED);
    this.inFlight.set(session, (this.inFlight.get(session) ?? 0) + 1);
    let result: unknown;
    let failure: Error | null = null;
    try {
      result = await withDeadline(this.bridge.invoke(command, { ...args, session }), this.timeout);
    } catch (error) {
      failure = commandFailure(command, error);
    }
    try {
      if (failure) await this.commandFailed(session, failure.message);
    } finally {
      const left = (this.inFlight.get(session) ?? 1) - 1;
      if (left > 0) this.inFlight.set(session, left);
      else this.inFlight.delete(session);
    }
    await this.announceWhenDue(session);
    if (failure) throw failure;
    return result;
  }

  // A command of `session` failed with `code`; it still counts as in flight here.
  private async commandFailed(session: number, code: string): Promise<void> {
    let end = this.ends.get(session);
    if (!end) {
      // Closed on this side meanwhile: nobody is told.
      if (this.session !== session) return;
      end = sessionEnd();
      this.ends.set(session, end);
    }
    if (!end.heard && !end.announcing && awaitsSessionEnd(code)) {
      // The session may have ended on the core's side: its last event, which tells why, is
      // under way on another channel than this answer.
      await waitAtMost(this.clock, end.wake, SESSION_END_WAIT_MS);
    }
    if (end.heard) {
      if (end.failure === null && !SESSION_GONE_CODES.has(code)) end.failure = code;
      return;
    }
    if (end.announcing) return;
    end.announcing = true;
    if (this.session === session) {
      // No end from the core: the failure itself ends the session, with its code. Waited for,
      // so that a reconnect after the disconnect finds the core's session gone.
      await this.close().catch(() => {});
      this.ends.delete(session);
      this.disconnected(code);
    } else {
      this.ends.delete(session);
    }
    end.finish();
  }

  // Announces the end of `session` once it has been heard and no command of it is in flight;
  // settles once it has been announced, at once when there is nothing to announce.
  private async announceWhenDue(session: number): Promise<void> {
    const end = this.ends.get(session);
    if (!end) return;
    if (!end.heard || end.announcing || this.inFlight.has(session)) {
      if (end.heard || end.announcing) await end.done;
      return;
    }
    end.announcing = true;
    let reason = end.reason ?? end.failure;
    // A device failure on a session that then ended without a reason of its own: when the
    // keyboard has left the listing as well, it was unplugged.
    if (end.reason === null && end.failure === HID_IO && !(await this.stillListed())) reason = null;
    this.ends.delete(session);
    this.disconnected(reason);
    end.finish();
  }

  // Whether the core still lists this device; true when the listing cannot be had.
  private async stillListed(): Promise<boolean> {
    try {
      const listed = await withDeadline(this.bridge.invoke("hid_list", {}), this.timeout);
      if (!Array.isArray(listed)) return true;
      return listed.some((entry) => (entry as HidDeviceEntry | null)?.id === this.info.id);
    } catch {
      return true;
    }
  }

  async sendReport(reportId: number, bytes: HidBytes): Promise<void> {
    await this.io("hid_write", { reportId, data: byteArray(bytes) });
  }

  async sendFeatureReport(reportId: number, bytes: HidBytes): Promise<void> {
    await this.io("hid_write_feature", { reportId, data: byteArray(bytes) });
  }

  // A frame's reports of one report id, each followed by its wait in ms, paced by the core on its
  // own clock: one call, so that the page's speed does not stretch the frame. The core checks
  // each report as it would a lone one, and answers the first refusal or failure. With `echo`
  // above 0, each report waits for an input report of the same id that repeats its first `echo`
  // bytes before its wait begins.
  async sendPacedReports(
    reportId: number,
    reports: readonly HidBytes[],
    waits: readonly number[],
    { feature = false, echo = 0 }: { feature?: boolean; echo?: number } = {},
  ): Promise<void> {
    if (reports.length === 0 || reports.length !== waits.length) throw fail(HID_INVALID_REPORT);
    await this.io("hid_write_paced", { reportId, feature, reports: reports.map(byteArray), waits: [...waits], echo });
  }

  // One 512-byte Nova75 block; answers the milliseconds the core spent sending it.
  async sendNova75Frame(bytes: HidBytes): Promise<number> {
    const data = byteArray(bytes);
    if (data.length !== NOVA75_BLOCK_BYTES) throw fail(HID_INVALID_REPORT);
    const elapsed = await this.io("hid_write_nova_frame", { data });
    if (!Number.isInteger(elapsed) || (elapsed as number) < 0 || (elapsed as number) > NOVA75_MAX_MS) {
      throw fail(HID_INVALID_REPORT);
    }
    return elapsed as number;
  }

  // The feature report as the keyboard returned it, report id first.
  async receiveFeatureReport(reportId: number): Promise<DataView> {
    const declaredBits = this.featureReportBits(reportId);
    if (!declaredBits) throw fail(HID_INVALID_REPORT);
    const answer = await this.io("hid_read_feature", { reportId });
    if (!Array.isArray(answer) || answer.length * 8 > declaredBits + 8 || !answer.every(isByte)) {
      throw fail(HID_INVALID_REPORT);
    }
    return byteView(answer);
  }

  async stopStreaming(): Promise<void> {
    if (!this.opened) return;
    await this.io("hid_stop_stream", {});
  }

  private featureReportBits(reportId: number): number {
    for (const collection of this.collections) {
      const report = collection.featureReports.find((candidate) => candidate.reportId === reportId);
      if (report) return reportBits(report);
    }
    return 0;
  }

  private onInput(generation: number, payload: HidInputEvent): void {
    if (this.generation !== generation || this.session === null) return;
    if (typeof payload !== "object" || payload === null || payload.session !== this.session) return;
    if (payload.disconnected === true) {
      const session = this.session;
      let end = this.ends.get(session);
      if (!end) {
        end = sessionEnd();
        this.ends.set(session, end);
      }
      end.heard = true;
      end.reason = typeof payload.error === "string" && payload.error ? payload.error : null;
      end.woken();
      this.close().catch(() => {});
      // The core answers a command that ended the session over another channel than its
      // events, so the last event can overtake the command's code. The disconnect waits for
      // the commands in flight (each bounded by its deadline) so that it carries that code.
      void this.announceWhenDue(session);
      return;
    }
    const { reportId, data } = payload;
    if (!Array.isArray(data) || !data.every(isByte)) return;
    const declared = this.collections.some((collection) =>
      collection.inputReports.some((report) => report.reportId === reportId && reportBits(report) === 8 * data.length),
    );
    if (!declared) return;
    this.dispatchEvent(new HidInputReportEvent(reportId, byteView(data)));
  }
}

export class DesktopHid extends (EventTarget as EventTargetOf<"disconnect", HidConnectionEvent>) {
  device: DesktopHidDevice | null = null;

  constructor(
    readonly bridge: DesktopHidBridge,
    readonly choose: HidDeviceChooser,
    readonly timeout: number = DEFAULT_COMMAND_TIMEOUT_MS,
    readonly clock: MonotonicClock = systemClock,
  ) {
    super();
  }

  // Zero or one device: the one the user chose among the listed entries that match a filter.
  // The device is not opened here.
  async requestDevice({ filters }: { filters: readonly HidDeviceFilter[] }): Promise<DesktopHidDevice[]> {
    let listed: unknown;
    try {
      listed = await withDeadline(this.bridge.invoke("hid_list", {}), this.timeout);
    } catch (error) {
      throw toHidError(error);
    }
    if (!Array.isArray(listed)) throw fail(HID_IO);
    const offered = (listed as HidDeviceEntry[]).filter((entry) => filters.some((filter) => matches(entry, filter)));
    if (offered.length === 0) throw fail(NO_SUPPORTED_KEYBOARD);

    let chosen: Pick<HidDeviceEntry, "id"> | null | undefined;
    try {
      chosen = await this.choose(offered);
    } catch (error) {
      throw toHidError(error);
    }
    if (chosen === null || chosen === undefined) return [];
    const entry = offered.find((candidate) => candidate.id === chosen.id);
    if (!entry) throw fail(INVALID_DEVICE_SELECTION);

    if (this.device) await this.device.close();
    const device: DesktopHidDevice = new DesktopHidDevice(
      entry,
      this.bridge,
      this.timeout,
      (reason) => this.dispatchEvent(new HidConnectionEvent(device, reason)),
      this.clock,
    );
    this.device = device;
    return [device];
  }

  async stopStreaming(): Promise<void> {
    await this.device?.stopStreaming();
  }
}

