// A keyboard behind the real device facade, for adapter tests on virtual time. The facade runs
// unchanged over a scripted core: every packet lands in a transcript, a script answers packets
// with input reports or feature answers, and a test can unplug the keyboard or fail a command
// with an error code, which the facade turns into its "disconnect" event as it does for real.
import { DesktopHid, type DesktopHidBridge, type DesktopHidDevice, type HidDeviceFilter } from "../../device/desktopHid";
import type { HidCollection, HidDeviceEntry, HidInputEvent, HidReport } from "../../device/hidTypes";
import { PACER_CLOSED, type UsbPacer } from "../../device/usbPacer";
import { VirtualClock } from "./virtualClock";

export type TranscriptKind =
  | "open"
  | "close"
  | "output"
  | "feature-set"
  | "feature-get"
  | "nova-frame"
  | "stop-stream";

export interface TranscriptEntry {
  // Virtual milliseconds.
  time: number;
  kind: TranscriptKind;
  // The report id of a packet; -1 for the session commands.
  reportId: number;
  bytes: number[];
}

export interface ScriptedInput {
  reportId?: number;
  bytes: ArrayLike<number>;
  // Virtual ms after the packet; 0 (the default) delivers it before the command has returned,
  // as a fast keyboard's answer can overtake the write's own result.
  after?: number;
}

export interface ScriptReply {
  // Input reports the keyboard sends in answer.
  input?: readonly ScriptedInput[];
  // Queued for the next feature read (the answer of a "feature-get" itself, when given there).
  feature?: ArrayLike<number>;
  // The command fails with this code; the facade then closes the session and reports it.
  fail?: string;
  // With `fail`: the core also ends the session, as it does when the device fails, and its
  // last event arrives before or after the command's answer (the two travel apart).
  ends?: "before-answer" | "after-answer";
  // Virtual ms the command takes.
  delay?: number;
  // The core's answer to a Nova75 block: the ms it spent sending.
  elapsed?: number;
}

export type Script = (packet: TranscriptEntry) => ScriptReply | void;

export interface PacerWait {
  time: number;
  ms: number;
}

// Like the real pacer, closing it fails the waits in progress and every later one.
export class RecordingPacer implements UsbPacer {
  closed = false;
  private readonly inProgress = new Set<(error: Error) => void>();

  constructor(
    private readonly clock: VirtualClock,
    readonly waits: PacerWait[],
  ) {}

  wait(ms = 2): Promise<void> {
    if (this.closed) return Promise.reject(new Error(PACER_CLOSED));
    this.waits.push({ time: this.clock.now(), ms });
    return new Promise((resolve, reject) => {
      this.inProgress.add(reject);
      this.clock.setTimeout(() => {
        if (!this.inProgress.delete(reject)) return;
        resolve();
      }, ms);
    });
  }

  close(): void {
    this.closed = true;
    const waits = [...this.inProgress];
    this.inProgress.clear();
    for (const reject of waits) reject(new Error(PACER_CLOSED));
  }
}

// The core's bound on one paced frame.
export const PACED_FRAME_LIMIT_MS = 500;

const byteItems = (count: number) => [{ reportSize: 8, reportCount: count }];

// A report of `byteCount` data bytes, as the core lists it.
export function hidReport(reportId: number, byteCount: number): HidReport {
  return { reportId, items: byteItems(byteCount) };
}

export function hidCollection(
  usagePage: number,
  usage: number,
  reports: Partial<Pick<HidCollection, "inputReports" | "outputReports" | "featureReports">>,
): HidCollection {
  return {
    usagePage,
    usage,
    inputReports: reports.inputReports ?? [],
    outputReports: reports.outputReports ?? [],
    featureReports: reports.featureReports ?? [],
  };
}

function toBytes(data: unknown): number[] {
  return Array.isArray(data) ? data.map(Number) : [];
}

export class FakeHid {
  readonly clock: VirtualClock;
  readonly hid: DesktopHid;
  readonly transcript: TranscriptEntry[] = [];
  readonly pacers: RecordingPacer[] = [];
  readonly pacerWaits: PacerWait[] = [];
  // The waits the core made inside paced frames ("hid_write_paced"), after each report.
  readonly coreWaits: PacerWait[] = [];
  script: Script = () => {};
  // The id the chooser picks among the offered entries; undefined picks the first, null
  // declines.
  choice: string | null | undefined = undefined;
  // The code "hid_open" fails with, if any.
  openError: string | null = null;
  // Virtual ms "hid_open" takes.
  openDelay = 0;
  entries: HidDeviceEntry[];
  private session: number | null = null;
  private lastSession = 0;
  private readonly subscribers = new Set<(payload: HidInputEvent) => void>();
  // The core's own watchers of the input reports it passes on: the echoes a paced frame awaits.
  private readonly echoWatchers = new Set<(payload: HidInputEvent) => void>();
  private readonly featureAnswers: number[][] = [];

  constructor(entries: readonly HidDeviceEntry[], clock: VirtualClock = new VirtualClock()) {
    this.clock = clock;
    this.entries = [...entries];
    const bridge: DesktopHidBridge = {
      invoke: (command, args) => this.invoke(command, args),
      listen: async (handler) => {
        this.subscribers.add(handler);
        return () => {
          this.subscribers.delete(handler);
        };
      },
    };
    this.hid = new DesktopHid(
      bridge,
      async (offered) => {
        if (this.choice === null) return null;
        return offered.find((entry) => this.choice === undefined || entry.id === this.choice) ?? null;
      },
      undefined,
      clock,
    );
  }

  // The pacer factory to hand to an adapter: every pacer it makes records into `pacerWaits`.
  createPacer = (): UsbPacer => {
    const pacer = new RecordingPacer(this.clock, this.pacerWaits);
    this.pacers.push(pacer);
    return pacer;
  };

  get sessionOpen(): boolean {
    return this.session !== null;
  }

  // A facade device for the entry (the first one when none is named), as the chooser yields it.
  async device(entry: HidDeviceEntry | undefined = this.entries[0]): Promise<DesktopHidDevice> {
    if (!entry) throw new Error("no entry");
    const previous = this.choice;
    this.choice = entry.id;
    try {
      const filter: HidDeviceFilter = { vendorId: entry.vendorId, productId: entry.productId };
      const [device] = await this.hid.requestDevice({ filters: [filter] });
      if (!device) throw new Error("not chosen");
      return device;
    } finally {
      this.choice = previous;
    }
  }

  // The packets only, without the session commands.
  packets(kind?: TranscriptKind): TranscriptEntry[] {
    return this.transcript.filter((entry) =>
      kind ? entry.kind === kind : entry.kind !== "open" && entry.kind !== "close" && entry.kind !== "stop-stream",
    );
  }

  kinds(): TranscriptKind[] {
    return this.transcript.map((entry) => entry.kind);
  }

  // An input report of the open session, as the keyboard sends it unasked.
  input(reportId: number, bytes: ArrayLike<number>): void {
    if (this.session === null) return;
    this.emit({ session: this.session, reportId, data: Array.from(bytes), disconnected: false, error: null });
  }

  // The session's end as the core reports it: the cable pulled, or an I/O failure with a code.
  unplug(error: string | null = null): void {
    if (this.session === null) return;
    this.emit({ session: this.session, reportId: 0, data: [], disconnected: true, error });
  }

  private emit(payload: HidInputEvent): void {
    for (const watcher of [...this.echoWatchers]) watcher(payload);
    for (const subscriber of [...this.subscribers]) subscriber(payload);
  }

  private record(kind: TranscriptKind, reportId: number, bytes: number[]): TranscriptEntry {
    const entry = { time: this.clock.now(), kind, reportId, bytes };
    this.transcript.push(entry);
    return entry;
  }

  private invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    switch (command) {
      case "hid_list":
        return Promise.resolve(structuredClone(this.entries));
      case "hid_open": {
        this.record("open", -1, []);
        if (this.openError) return Promise.reject(new Error(this.openError));
        const session = ++this.lastSession;
        if (!this.openDelay) return Promise.resolve((this.session = session));
        return new Promise((resolve) => this.clock.setTimeout(() => resolve((this.session = session)), this.openDelay));
      }
      case "hid_close":
        this.record("close", -1, []);
        if (args.session === this.session) this.session = null;
        return Promise.resolve(null);
      case "hid_stop_stream":
        this.record("stop-stream", -1, []);
        return Promise.resolve(null);
      case "hid_write":
        return this.answer(this.record("output", Number(args.reportId), toBytes(args.data)));
      case "hid_write_feature":
        return this.answer(this.record("feature-set", Number(args.reportId), toBytes(args.data)));
      case "hid_read_feature":
        return this.answer(this.record("feature-get", Number(args.reportId), []), () => this.featureAnswers.shift() ?? []);
      case "hid_write_paced":
        return this.paced(args);
      case "hid_write_nova_frame":
        return this.answer(this.record("nova-frame", 0, toBytes(args.data)), undefined, 16);
      default:
        return Promise.reject(new Error("HID_IO"));
    }
  }

  // A paced frame as the core sends it: each report on the transcript in turn, then its echo
  // where the frame awaits one, then its wait, on the virtual clock; the first refusal or failure
  // ends the frame with its code. Like the core, the frame is bounded: a report or an echo that
  // ends past PACED_FRAME_LIMIT_MS after the frame began ends the frame with
  // "HID_FRAME_DEADLINE", and the session with it.
  private async paced(args: Record<string, unknown>): Promise<unknown> {
    const reports = Array.isArray(args.reports) ? args.reports.map(toBytes) : [];
    const waits = Array.isArray(args.waits) ? args.waits.map(Number) : [];
    const echo = args.echo;
    if (typeof echo !== "number" || !Number.isInteger(echo) || echo < 0 || echo > 64) {
      throw new Error("invalid args `echo` for command `hid_write_paced`");
    }
    if (reports.length === 0 || reports.length !== waits.length) throw new Error("HID_INVALID_REPORT");
    if (reports.some((report) => report.length < echo)) {
      throw new Error("invalid args `echo` for command `hid_write_paced`");
    }
    const kind: TranscriptKind = args.feature === true ? "feature-set" : "output";
    const reportId = Number(args.reportId);
    const session = this.session;
    const start = this.clock.now();
    const pastBound = () => this.clock.now() - start > PACED_FRAME_LIMIT_MS;
    for (const [index, report] of reports.entries()) {
      if (this.session !== session || session === null) throw new Error("HID_IO");
      // Watching from before the report goes: a fast keyboard's echo comes with the write.
      const echoed = echo > 0 ? this.echoOf(session, reportId, report.slice(0, echo), start + PACED_FRAME_LIMIT_MS) : null;
      try {
        await this.answer(this.record(kind, reportId, report));
      } catch (error) {
        echoed?.cancel();
        throw error;
      }
      if ((echoed && !(await echoed.seen)) || pastBound()) {
        this.endSession(session, "before-answer");
        throw new Error("HID_FRAME_DEADLINE");
      }
      const ms = waits[index] ?? 0;
      this.coreWaits.push({ time: this.clock.now(), ms });
      if (ms > 0) await new Promise<void>((resolve) => this.clock.setTimeout(resolve, ms));
    }
    return null;
  }

  // Whether an input report of `reportId` of the session that begins with `head` comes by
  // `until`.
  private echoOf(
    session: number,
    reportId: number,
    head: readonly number[],
    until: number,
  ): { seen: Promise<boolean>; cancel: () => void } {
    let settle: (seen: boolean) => void = () => {};
    const seen = new Promise<boolean>((resolve) => {
      const timer = this.clock.setTimeout(() => settle(false), Math.max(0, until - this.clock.now()));
      const watch = (payload: HidInputEvent) => {
        if (payload.session !== session || payload.disconnected || payload.reportId !== reportId) return;
        if (head.every((byte, at) => payload.data[at] === byte)) settle(true);
      };
      settle = (result) => {
        this.echoWatchers.delete(watch);
        this.clock.clearTimeout(timer);
        resolve(result);
      };
      this.echoWatchers.add(watch);
    });
    return { seen, cancel: () => settle(false) };
  }

  private answer(entry: TranscriptEntry, result?: () => unknown, elapsed?: number): Promise<unknown> {
    const reply = this.script(entry) ?? {};
    const session = this.session;
    if (reply.feature) this.featureAnswers.push(Array.from(reply.feature));
    for (const input of reply.input ?? []) {
      const deliver = () => {
        if (this.session !== session || session === null) return;
        this.emit({
          session,
          reportId: input.reportId ?? entry.reportId,
          data: Array.from(input.bytes),
          disconnected: false,
          error: null,
        });
      };
      if (input.after) this.clock.setTimeout(deliver, input.after);
      else deliver();
    }
    const settle = (): unknown => {
      if (reply.fail) {
        if (reply.ends && session !== null) this.endSession(session, reply.ends);
        throw new Error(reply.fail);
      }
      if (result) return result();
      return elapsed === undefined ? null : (reply.elapsed ?? elapsed);
    };
    if (!reply.delay) return new Promise((resolve) => resolve(settle()));
    return new Promise((resolve, reject) => {
      this.clock.setTimeout(() => {
        try {
          resolve(settle());
        } catch (error) {
          reject(error);
        }
      }, reply.delay ?? 0);
    });
  }

  // The session is over at once; only its last event is still on its way, emitted now or once
  // the command's answer has been delivered.
  private endSession(session: number, when: "before-answer" | "after-answer"): void {
    if (this.session === session) this.session = null;
    const last = () => this.emit({ session, reportId: 0, data: [], disconnected: true, error: null });
    if (when === "before-answer") last();
    else this.clock.setTimeout(last, 0);
  }
}

// The WIN60 HE's vendor interface, and its listed entry with any field replaced.
export const win60HeCollection = hidCollection(0xff1b, 0x0091, {
  inputReports: [hidReport(1, 63)],
  outputReports: [hidReport(1, 63)],
});

export function win60HeEntry(overrides: Partial<HidDeviceEntry> = {}): HidDeviceEntry {
  return {
    id: "00000000000c3651",
    productName: "AULA WIN60 HE",
    vendorId: 0x2e3c,
    productId: 0xc365,
    collections: [win60HeCollection],
    ...overrides,
  };
}
