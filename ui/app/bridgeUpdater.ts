// The platform updater over the bridge: "updater:check", "updater:download" (its progress arrives
// as "updater-progress" events) and "updater:install"; closing the handle is "resources:close".
// The core sends a progress event at least every 2 s while bytes arrive, so a long silence
// means a download that has stopped, however slow a steady one is.
// The core keeps the offer and the downloaded, verified package itself.
import type { Bridge } from "../bridge/bridge";
import { deadline, systemClock, type MonotonicClock } from "../device/deadline";
import { UPDATES_NOT_CONFIGURED, type CheckOptions, type DownloadEvent, type PlatformUpdater, type UpdateHandle } from "./platformUpdater";

export const UPDATER_PROGRESS_EVENT = "updater-progress";

// The core bounds every network step itself (the same check time-out and a stall limit on the
// download); these bounds only keep the page from waiting forever on a core that never answers.
const ANSWER_GRACE_MS = 5000;
const INSTALL_TIMEOUT_MS = 120_000;

type BridgeCalls = Pick<Bridge, "invoke" | "listen">;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const isCount = (value: unknown): value is number => typeof value === "number" && Number.isSafeInteger(value) && value >= 0;

// The event payload as the page may trust it, or nothing for a payload of another shape.
export function readDownloadEvent(payload: unknown): DownloadEvent | undefined {
  if (!isRecord(payload) || !isRecord(payload.data)) return undefined;
  if (payload.event === "Started") {
    const length = payload.data.contentLength;
    return { event: "Started", data: { contentLength: isCount(length) ? length : undefined } };
  }
  if (payload.event === "Progress" && isCount(payload.data.chunkLength)) {
    return { event: "Progress", data: { chunkLength: payload.data.chunkLength } };
  }
  return undefined;
}

function readOffer(answer: unknown): { version: string; body: string | undefined } | typeof UPDATES_NOT_CONFIGURED | undefined {
  if (answer === null || answer === undefined) return undefined;
  // The core's answer in a build without an update feed.
  if (isRecord(answer) && answer.configured === false) return UPDATES_NOT_CONFIGURED;
  if (!isRecord(answer) || typeof answer.version !== "string" || answer.version === "") {
    throw new Error("check: the updater's answer is malformed");
  }
  return { version: answer.version, body: typeof answer.body === "string" ? answer.body : undefined };
}

function failure(error: unknown): Error {
  return error instanceof Error ? error : new Error(String(error));
}

class BridgeUpdateHandle implements UpdateHandle {
  private closed = false;

  constructor(
    private readonly bridge: BridgeCalls,
    private readonly clock: MonotonicClock,
    readonly version: string,
    readonly body: string | undefined,
  ) {}

  async download(onEvent: (event: DownloadEvent) => void, options: { timeout: number }): Promise<void> {
    this.ensureOpen();
    // Each event restarts the wait: a slow download may take long, a silent one may not.
    const limit = options.timeout + ANSWER_GRACE_MS;
    let timer: unknown;
    let stall: (error: Error) => void = () => {};
    const stalled = new Promise<never>((_, reject) => (stall = reject));
    stalled.catch(() => {});
    const arm = () => {
      this.clock.clearTimeout(timer);
      timer = this.clock.setTimeout(() => stall(new Error("download: the updater stopped answering")), limit);
    };
    // Listening before asking, so that not even the first event is missed.
    const unlisten = await this.bridge.listen(UPDATER_PROGRESS_EVENT, (payload) => {
      arm();
      const event = readDownloadEvent(payload);
      if (event) onEvent(event);
    });
    arm();
    try {
      await Promise.race([this.bridge.invoke("updater:download", {}), stalled]);
    } catch (error) {
      throw failure(error);
    } finally {
      this.clock.clearTimeout(timer);
      unlisten();
    }
  }

  async install(options: { restartAfterInstall: boolean }): Promise<void> {
    this.ensureOpen();
    try {
      await deadline(this.bridge.invoke("updater:install", { restartAfterInstall: options.restartAfterInstall }), {
        timeout: INSTALL_TIMEOUT_MS,
        timeoutError: "install: the updater did not answer",
        clock: this.clock,
      });
    } catch (error) {
      throw failure(error);
    }
  }

  // The core drops the offer and the downloaded package with it.
  async close(): Promise<void> {
    if (this.closed) return;
    this.closed = true;
    try {
      await deadline(this.bridge.invoke("resources:close", {}), {
        timeout: ANSWER_GRACE_MS,
        timeoutError: "the updater did not answer",
        clock: this.clock,
      });
    } catch (error) {
      throw failure(error);
    }
  }

  private ensureOpen(): void {
    if (this.closed) throw new Error("the update handle is closed");
  }
}

export function createBridgeUpdater(bridge: BridgeCalls, clock: MonotonicClock = systemClock): PlatformUpdater {
  return {
    async check(options: CheckOptions): Promise<UpdateHandle | typeof UPDATES_NOT_CONFIGURED | undefined> {
      // The core sends the same request headers ("Cache-Control: no-cache") and applies the
      // same time-out to the feed request; the page only bounds its own wait.
      let answer: unknown;
      try {
        answer = await deadline(bridge.invoke("updater:check", {}), {
          timeout: options.timeout + ANSWER_GRACE_MS,
          timeoutError: "check: the updater did not answer",
          clock,
        });
      } catch (error) {
        throw failure(error);
      }
      const offer = readOffer(answer);
      if (offer === undefined || offer === UPDATES_NOT_CONFIGURED) return offer;
      return new BridgeUpdateHandle(bridge, clock, offer.version, offer.body);
    },
  };
}
