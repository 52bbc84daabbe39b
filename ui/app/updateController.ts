// The one update state every screen reads: check, download (verified by the platform before it
// counts as done), install after the keyboard is released, discard. Each change replaces the
// state record as a whole and calls the listeners synchronously.
import { UPDATES_NOT_CONFIGURED, type UpdateHandle } from "./platformUpdater";

export type UpdatePhase =
  | "idle"
  | "checking"
  | "available"
  | "latest"
  | "unsupported"
  | "unconfigured"
  | "downloading"
  | "ready"
  | "preparing"
  | "installing"
  | "installed"
  | "error";

export type UpdateError = "check" | "download" | "prepare" | "install";

export interface UpdateState {
  readonly phase: UpdatePhase;
  readonly version: string | undefined;
  readonly notes: string | undefined;
  readonly downloaded: number;
  readonly total: number | undefined;
  readonly error: UpdateError | undefined;
}

export const CHECK_TIMEOUT_MS = 15000;
export const DOWNLOAD_TIMEOUT_MS = 30000;
export const CHECK_HEADERS: Readonly<Record<string, string>> = { "Cache-Control": "no-cache" };

export const INITIAL_UPDATE_STATE: UpdateState = {
  phase: "idle",
  version: undefined,
  notes: undefined,
  downloaded: 0,
  total: undefined,
  error: undefined,
};

export type UpdateLookup = () => Promise<UpdateHandle | typeof UPDATES_NOT_CONFIGURED | undefined>;
type Listener = () => void;

// Once an update is on its way to being installed, a check would throw it away.
const holdsAnUpdate: ReadonlySet<UpdatePhase> = new Set(["downloading", "ready", "preparing", "installing", "installed"]);

export class UpdateController {
  private state: UpdateState = INITIAL_UPDATE_STATE;
  private readonly listeners = new Set<Listener>();
  private handle: UpdateHandle | undefined;
  private pending: Promise<void> | undefined;
  private started = false;

  constructor(
    private readonly desktop: boolean,
    private readonly lookup: UpdateLookup,
  ) {}

  getSnapshot = (): UpdateState => this.state;

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  publish(change: Partial<UpdateState>): void {
    this.state = { ...this.state, error: undefined, ...change };
    for (const listener of [...this.listeners]) listener();
  }

  async release(): Promise<void> {
    const handle = this.handle;
    this.handle = undefined;
    if (!handle) return;
    try {
      await handle.close();
    } catch {
      // A handle that cannot be closed is dropped all the same.
    }
  }

  start(): void {
    if (this.started) return;
    this.started = true;
    void this.check();
  }

  check(): Promise<void> {
    if (this.pending) return this.pending;
    if (holdsAnUpdate.has(this.state.phase)) return Promise.resolve();
    if (!this.desktop) {
      this.publish({ phase: "unsupported" });
      return Promise.resolve();
    }
    this.publish({ phase: "checking", version: undefined, notes: undefined, total: undefined, downloaded: 0 });
    const task = (async () => {
      await this.release();
      try {
        const handle = await this.lookup();
        if (handle === UPDATES_NOT_CONFIGURED) {
          this.publish({ phase: "unconfigured" });
        } else if (handle) {
          this.handle = handle;
          this.publish({ phase: "available", version: handle.version, notes: handle.body });
        } else {
          this.publish({ phase: "latest" });
        }
      } catch {
        await this.release();
        this.publish({ phase: "error", error: "check" });
      }
    })().finally(() => {
      this.pending = undefined;
    });
    this.pending = task;
    return task;
  }

  async download(): Promise<void> {
    const handle = this.handle;
    if (this.state.phase !== "available" || !handle) return;
    this.publish({ phase: "downloading", downloaded: 0, total: undefined });
    const stillDownloading = () => this.state.phase === "downloading" && this.handle === handle;
    try {
      await handle.download(
        (event) => {
          if (!stillDownloading()) return;
          if (event.event === "Started") this.publish({ total: event.data.contentLength ?? undefined });
          else if (event.event === "Progress") this.publish({ downloaded: this.state.downloaded + event.data.chunkLength });
        },
        { timeout: DOWNLOAD_TIMEOUT_MS },
      );
    } catch {
      await this.release();
      this.publish({ phase: "error", error: "download" });
      return;
    }
    if (stillDownloading()) this.publish({ phase: "ready" });
  }

  async install(prepare: () => Promise<void>): Promise<void> {
    const handle = this.handle;
    if (this.state.phase !== "ready" || !handle) return;
    this.publish({ phase: "preparing" });
    try {
      await prepare();
    } catch {
      // The verified download is kept, so the install can be tried again once the keyboard is free.
      this.publish({ phase: "ready", error: "prepare" });
      return;
    }
    this.publish({ phase: "installing" });
    try {
      await handle.install({ restartAfterInstall: true });
      this.publish({ phase: "installed" });
    } catch {
      this.publish({ phase: "error", error: "install" });
    }
    await this.release();
  }

  discard(): void {
    if (this.state.phase !== "ready" && this.state.phase !== "available") return;
    this.publish({ phase: "idle", version: undefined, notes: undefined, total: undefined, downloaded: 0 });
    void this.release();
  }
}
