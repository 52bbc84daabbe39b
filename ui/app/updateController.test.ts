import { describe, expect, it, vi } from "vitest";
import { deferred } from "../testing/deferred";
import { fakeUpdateHandle } from "./fakeUpdateHandle.testkit";
import { UPDATES_NOT_CONFIGURED, type UpdateHandle } from "./platformUpdater";
import { UpdateController, type UpdatePhase, type UpdateState } from "./updateController";

const fakeHandle = fakeUpdateHandle;

type Answer = UpdateHandle | typeof UPDATES_NOT_CONFIGURED | undefined;

function controllerWith(answers: (() => Promise<Answer>)[], desktop = true) {
  const lookup = vi.fn(() => answers.shift()?.() ?? Promise.resolve(undefined));
  const controller = new UpdateController(desktop, lookup);
  const phases: UpdatePhase[] = [];
  controller.subscribe(() => phases.push(controller.getSnapshot().phase));
  return { controller, lookup, phases };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

async function readyController() {
  const fake = fakeHandle();
  const { controller, lookup, phases } = controllerWith([async () => fake.handle]);
  await controller.check();
  const downloading = controller.download();
  fake.emit({ event: "Started", data: { contentLength: 100 } });
  fake.download.resolve();
  await downloading;
  expect(controller.getSnapshot().phase).toBe("ready");
  return { controller, lookup, phases, fake };
}

describe("UpdateController", () => {
  it("starts idle and runs its first check only once", async () => {
    const { controller, lookup } = controllerWith([async () => undefined]);
    expect(controller.getSnapshot()).toEqual<UpdateState>({
      phase: "idle", version: undefined, notes: undefined, downloaded: 0, total: undefined, error: undefined,
    });
    controller.start();
    controller.start();
    await flush();
    expect(lookup).toHaveBeenCalledTimes(1);
    expect(controller.getSnapshot().phase).toBe("latest");
  });

  it.each<[string, () => Promise<Answer>, Partial<UpdateState>]>([
    ["a newer version", async () => fakeHandle("0.3.1", "notes").handle, { phase: "available", version: "0.3.1", notes: "notes" }],
    ["no newer version", async () => undefined, { phase: "latest", version: undefined }],
    ["a build without a feed", async () => UPDATES_NOT_CONFIGURED, { phase: "unconfigured", version: undefined, error: undefined }],
    ["a failing check", () => Promise.reject(new Error("check: timed out")), { phase: "error", error: "check" }],
  ])("checking -> %s", async (_, answer, expected) => {
    const { controller, phases } = controllerWith([answer]);
    await controller.check();
    expect(phases).toEqual(["checking", expected.phase]);
    expect(controller.getSnapshot()).toMatchObject(expected);
  });

  it("outside the desktop shell is unsupported and never looks up", async () => {
    const { controller, lookup, phases } = controllerWith([], false);
    controller.start();
    await controller.check();
    expect(phases).toEqual(["unsupported", "unsupported"]);
    expect(lookup).not.toHaveBeenCalled();
  });

  it("merges checks that overlap into one", async () => {
    const answer = deferred<UpdateHandle | undefined>();
    const { controller, lookup } = controllerWith([() => answer.promise]);
    const first = controller.check();
    expect(controller.check()).toBe(first);
    answer.resolve(undefined);
    await first;
    expect(lookup).toHaveBeenCalledTimes(1);
    await controller.check();
    expect(lookup).toHaveBeenCalledTimes(2);
  });

  it("closes the previous handle before a new check and clears the old offer", async () => {
    const old = fakeHandle("0.2.0");
    const answer = deferred<UpdateHandle | undefined>();
    const { controller } = controllerWith([async () => old.handle, () => answer.promise]);
    await controller.check();
    const again = controller.check();
    expect(controller.getSnapshot()).toMatchObject({ phase: "checking", version: undefined, notes: undefined });
    await flush();
    expect(old.handle.close).toHaveBeenCalledTimes(1);
    answer.resolve(undefined);
    await again;
  });

  it("counts the download and ignores progress once it has left downloading", async () => {
    const fake = fakeHandle();
    const { controller, phases } = controllerWith([async () => fake.handle]);
    await controller.check();
    const downloading = controller.download();
    expect(fake.handle.download).toHaveBeenCalledWith(expect.any(Function), { timeout: 30000 });
    fake.emit({ event: "Started", data: { contentLength: 1000 } });
    fake.emit({ event: "Progress", data: { chunkLength: 300 } });
    fake.emit({ event: "Progress", data: { chunkLength: 200 } });
    expect(controller.getSnapshot()).toMatchObject({ phase: "downloading", downloaded: 500, total: 1000 });
    fake.download.resolve();
    await downloading;
    fake.emit({ event: "Progress", data: { chunkLength: 999 } });
    expect(controller.getSnapshot()).toMatchObject({ phase: "ready", downloaded: 500, total: 1000 });
    expect(phases).toEqual(["checking", "available", "downloading", "downloading", "downloading", "downloading", "ready"]);
    // No check while an update is held.
    await controller.check();
    expect(controller.getSnapshot().phase).toBe("ready");
  });

  it("keeps the total unknown when the size is not announced", async () => {
    const fake = fakeHandle();
    const { controller } = controllerWith([async () => fake.handle]);
    await controller.check();
    void controller.download();
    fake.emit({ event: "Started", data: { contentLength: null } });
    fake.emit({ event: "Progress", data: { chunkLength: 10 } });
    expect(controller.getSnapshot()).toMatchObject({ downloaded: 10, total: undefined });
  });

  it("a failed download drops the handle; the next check starts afresh", async () => {
    const fake = fakeHandle();
    const { controller, lookup } = controllerWith([async () => fake.handle, async () => undefined]);
    await controller.check();
    const downloading = controller.download();
    fake.download.reject(new Error("download: the package's signature is invalid"));
    await downloading;
    expect(controller.getSnapshot()).toMatchObject({ phase: "error", error: "download", version: "0.2.0" });
    expect(fake.handle.close).toHaveBeenCalledTimes(1);
    await controller.download();
    expect(fake.handle.download).toHaveBeenCalledTimes(1);
    await controller.check();
    expect(lookup).toHaveBeenCalledTimes(2);
    expect(controller.getSnapshot()).toMatchObject({ phase: "latest", version: undefined, error: undefined });
  });

  it("does nothing for download, install or discard in the wrong phase", async () => {
    const { controller, phases } = controllerWith([async () => undefined]);
    await controller.download();
    const prepare = vi.fn(async () => {});
    await controller.install(prepare);
    controller.discard();
    expect(phases).toEqual([]);
    expect(prepare).not.toHaveBeenCalled();
  });

  it("installs after preparing, then releases the handle", async () => {
    const { controller, phases, fake } = await readyController();
    phases.length = 0;
    const installing = controller.install(async () => {});
    await flush();
    expect(controller.getSnapshot().phase).toBe("installing");
    expect(fake.handle.install).toHaveBeenCalledWith({ restartAfterInstall: true });
    fake.install.resolve();
    await installing;
    expect(phases).toEqual(["preparing", "installing", "installed"]);
    expect(fake.handle.close).toHaveBeenCalledTimes(1);
    await controller.check();
    expect(controller.getSnapshot().phase).toBe("installed");
  });

  it("a failed preparation keeps the download ready and installs nothing", async () => {
    const { controller, fake } = await readyController();
    await controller.install(() => Promise.reject(new Error("Connection busy")));
    expect(controller.getSnapshot()).toMatchObject({ phase: "ready", error: "prepare", version: "0.2.0" });
    expect(fake.handle.install).not.toHaveBeenCalled();
    expect(fake.handle.close).not.toHaveBeenCalled();
    // The user can try again once the keyboard is free.
    const again = controller.install(async () => {});
    await flush();
    fake.install.resolve();
    await again;
    expect(controller.getSnapshot()).toMatchObject({ phase: "installed", error: undefined });
  });

  it("a failed install is an install error and releases the handle", async () => {
    const { controller, fake } = await readyController();
    const installing = controller.install(async () => {});
    await flush();
    fake.install.reject(new Error("install: not writable"));
    await installing;
    expect(controller.getSnapshot()).toMatchObject({ phase: "error", error: "install" });
    expect(fake.handle.close).toHaveBeenCalledTimes(1);
  });

  it.each(["ready", "available"])("discard from %s goes back to idle and closes the handle", async (from) => {
    const fake = fakeHandle();
    const { controller } = controllerWith([async () => fake.handle]);
    await controller.check();
    if (from === "ready") {
      const downloading = controller.download();
      fake.emit({ event: "Progress", data: { chunkLength: 7 } });
      fake.download.resolve();
      await downloading;
    }
    controller.discard();
    expect(controller.getSnapshot()).toEqual<UpdateState>({
      phase: "idle", version: undefined, notes: undefined, downloaded: 0, total: undefined, error: undefined,
    });
    await flush();
    expect(fake.handle.close).toHaveBeenCalledTimes(1);
  });

  it("a handle that fails to close is dropped all the same", async () => {
    const fake = fakeHandle();
    fake.handle.close.mockRejectedValue(new Error("gone"));
    const { controller } = controllerWith([async () => fake.handle, async () => undefined]);
    await controller.check();
    await controller.check();
    expect(controller.getSnapshot().phase).toBe("latest");
  });

  it("calls every listener synchronously and stops after unsubscribing", () => {
    const controller = new UpdateController(false, async () => undefined);
    const seen: UpdatePhase[] = [];
    const stop = controller.subscribe(() => seen.push(controller.getSnapshot().phase));
    void controller.check();
    expect(seen).toEqual(["unsupported"]);
    stop();
    void controller.check();
    expect(seen).toEqual(["unsupported"]);
  });
});
