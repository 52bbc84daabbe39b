import { describe, expect, it, vi } from "vitest";
import type { Bridge } from "../bridge/bridge";
import type { MonotonicClock } from "../device/deadline";
import { deferred } from "../testing/deferred";
import { createBridgeUpdater, readDownloadEvent, UPDATER_PROGRESS_EVENT } from "./bridgeUpdater";
import { UPDATES_NOT_CONFIGURED, type DownloadEvent, type PlatformUpdater, type UpdateHandle } from "./platformUpdater";

// The bridge as the core answers it: each command from the table, events fired by the test.
function fakeBridge(answers: Record<string, () => Promise<unknown>>) {
  const log: string[] = [];
  const handlers = new Set<(payload: unknown) => void>();
  const bridge: Pick<Bridge, "invoke" | "listen"> = {
    invoke<T>(command: string, args: Record<string, unknown> = {}) {
      log.push(`invoke ${command} ${JSON.stringify(args)}`);
      return (answers[command]?.() ?? Promise.resolve(null)) as Promise<T>;
    },
    async listen<T>(event: string, handler: (payload: T) => void) {
      log.push(`listen ${event}`);
      const entry = handler as (payload: unknown) => void;
      handlers.add(entry);
      return () => {
        log.push(`unlisten ${event}`);
        handlers.delete(entry);
      };
    },
  };
  return { bridge, log, fire: (payload: unknown) => [...handlers].forEach((handler) => handler(payload)) };
}

// A clock the test moves by hand.
function manualClock() {
  let now = 0;
  const timers = new Map<number, { at: number; callback: () => void }>();
  let next = 1;
  const clock: MonotonicClock = {
    now: () => now,
    setTimeout: (callback, ms) => {
      timers.set(next, { at: now + ms, callback });
      return next++;
    },
    clearTimeout: (handle) => void timers.delete(handle as number),
  };
  const advance = (ms: number) => {
    now += ms;
    for (const [id, timer] of [...timers]) {
      if (timer.at <= now) {
        timers.delete(id);
        timer.callback();
      }
    }
  };
  return { clock, advance };
}

const checkOptions = { timeout: 15000, headers: { "Cache-Control": "no-cache" } };

// The handle a check yields, for the tests of what it does; a check yielding none fails here.
async function offered(updater: PlatformUpdater): Promise<UpdateHandle> {
  const handle = await updater.check(checkOptions);
  if (handle === undefined || handle === UPDATES_NOT_CONFIGURED) throw new Error(`no handle: ${String(handle)}`);
  return handle;
}

describe("the platform updater over the bridge", () => {
  it("reads the check's answer: nothing, or a handle with the version and notes", async () => {
    const { bridge, log } = fakeBridge({
      "updater:check": async () => ({ version: "0.2.0", currentVersion: "0.1.8", body: "Notes" }),
    });
    const handle = await createBridgeUpdater(bridge).check(checkOptions);
    expect(handle).toMatchObject({ version: "0.2.0", body: "Notes" });
    expect(log).toEqual(["invoke updater:check {}"]);
    const none = fakeBridge({ "updater:check": async () => null });
    expect(await createBridgeUpdater(none.bridge).check(checkOptions)).toBeUndefined();
    const noNotes = fakeBridge({ "updater:check": async () => ({ version: "0.2.0", body: null }) });
    expect((await offered(createBridgeUpdater(noNotes.bridge))).body).toBeUndefined();
    // A build without an update feed says so, which is not "no newer version".
    const unconfigured = fakeBridge({ "updater:check": async () => ({ configured: false }) });
    expect(await createBridgeUpdater(unconfigured.bridge).check(checkOptions)).toBe(UPDATES_NOT_CONFIGURED);
  });

  it.each<[string, () => Promise<unknown>, string]>([
    ["a refusal", () => Promise.reject("check: the feed is not HTTPS"), "check: the feed is not HTTPS"],
    ["a malformed answer", async () => ({ version: 2 }), "check: the updater's answer is malformed"],
  ])("fails the check on %s", async (_, answer, message) => {
    const { bridge } = fakeBridge({ "updater:check": answer });
    await expect(createBridgeUpdater(bridge).check(checkOptions)).rejects.toThrow(message);
  });

  it("bounds the wait for a check that never answers", async () => {
    const { clock, advance } = manualClock();
    const { bridge } = fakeBridge({ "updater:check": () => new Promise(() => {}) });
    const checking = createBridgeUpdater(bridge, clock).check(checkOptions);
    advance(20000);
    await expect(checking).rejects.toThrow("check: the updater did not answer");
  });

  it("listens before downloading, passes the progress on and stops listening afterwards", async () => {
    const answer = deferred<unknown>();
    const { bridge, log, fire } = fakeBridge({
      "updater:check": async () => ({ version: "0.2.0", body: null }),
      "updater:download": () => answer.promise,
      "updater:install": async () => ({ version: "0.2.0", bytes: 13, replaced: false }),
    });
    const handle = await offered(createBridgeUpdater(bridge));
    const events: DownloadEvent[] = [];
    const downloading = handle.download((event) => events.push(event), { timeout: 30000 });
    await vi.waitFor(() => expect(log).toContain("invoke updater:download {}"));
    fire({ event: "Started", data: { contentLength: 13 } });
    fire({ event: "Progress", data: { chunkLength: 13 } });
    fire({ event: "Progress", data: { chunkLength: -1 } });
    fire("garbage");
    answer.resolve(null);
    await downloading;
    expect(events).toEqual([
      { event: "Started", data: { contentLength: 13 } },
      { event: "Progress", data: { chunkLength: 13 } },
    ]);
    await handle.install({ restartAfterInstall: true });
    expect(log).toEqual([
      "invoke updater:check {}",
      `listen ${UPDATER_PROGRESS_EVENT}`,
      "invoke updater:download {}",
      `unlisten ${UPDATER_PROGRESS_EVENT}`,
      'invoke updater:install {"restartAfterInstall":true}',
    ]);
  });

  it("waits for a slow but steady download as long as its events come, counting from the last one", async () => {
    const { clock, advance } = manualClock();
    const answer = deferred<unknown>();
    const { bridge, log, fire } = fakeBridge({
      "updater:check": async () => ({ version: "0.2.0" }),
      "updater:download": () => answer.promise,
    });
    const handle = await offered(createBridgeUpdater(bridge, clock));
    let received = 0;
    let outcome = "pending";
    const downloading = handle.download(() => received++, { timeout: 30000 }).then(
      () => void (outcome = "done"),
      (error: unknown) => void (outcome = String(error)),
    );
    await vi.waitFor(() => expect(log).toContain("invoke updater:download {}"));
    const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
    // 1.5 KiB/s for ten minutes: the core's event every 2 s.
    for (let elapsed = 0; elapsed < 600_000; elapsed += 2000) {
      advance(2000);
      fire({ event: "Progress", data: { chunkLength: 3072 } });
    }
    await settle();
    expect(outcome).toBe("pending");
    advance(34_999);
    await settle();
    expect(outcome).toBe("pending");
    answer.resolve(null);
    await downloading;
    expect(outcome).toBe("done");
    expect(received).toBe(300);
  });

  it("fails a download that stops making progress, and a closed handle does nothing", async () => {
    const { clock, advance } = manualClock();
    const { bridge, log, fire } = fakeBridge({
      "updater:check": async () => ({ version: "0.2.0" }),
      "updater:download": () => new Promise(() => {}),
    });
    const handle = await offered(createBridgeUpdater(bridge, clock));
    const downloading = handle.download(() => {}, { timeout: 30000 });
    await vi.waitFor(() => expect(log).toContain("invoke updater:download {}"));
    advance(30000);
    fire({ event: "Progress", data: { chunkLength: 1 } });
    advance(30000);
    fire({ event: "Progress", data: { chunkLength: 1 } });
    advance(35000);
    await expect(downloading).rejects.toThrow("download: the updater stopped answering");
    expect(log.at(-1)).toBe(`unlisten ${UPDATER_PROGRESS_EVENT}`);

    await handle.close();
    await handle.close();
    expect(log.filter((line) => line.startsWith("invoke resources:close"))).toEqual(["invoke resources:close {}"]);
    await expect(handle.install({ restartAfterInstall: true })).rejects.toThrow("closed");
    expect(log.filter((line) => line.startsWith("invoke updater:install"))).toEqual([]);
  });

  it("keeps a size it cannot trust unknown", () => {
    expect(readDownloadEvent({ event: "Started", data: { contentLength: null } })).toEqual({ event: "Started", data: { contentLength: undefined } });
    expect(readDownloadEvent({ event: "Started", data: { contentLength: "13" } })).toEqual({ event: "Started", data: { contentLength: undefined } });
    expect(readDownloadEvent({ event: "Finished", data: {} })).toBeUndefined();
  });
});
