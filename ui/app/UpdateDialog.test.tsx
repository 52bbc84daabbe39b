import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { localeStore, setLocale } from "../i18n";
import { Toaster } from "../kit";
import { trackAnimationFrames } from "../testing/animationFrames";
import { deferred } from "../testing/deferred";
import { fakeCore } from "./fakeCore.testkit";
import { fakeUpdateHandle } from "./fakeUpdateHandle.testkit";
import { UPDATES_NOT_CONFIGURED, type UpdateHandle } from "./platformUpdater";
import { UpdateController } from "./updateController";
import { UpdateDialog, type UpdateDialogProps } from "./UpdateDialog";

vi.mock("../bridge/bridge", async () => (await import("./fakeCore.testkit")).fakeBridgeModule);

type Fake = ReturnType<typeof fakeUpdateHandle>;

// A controller whose lookups answer in turn: a fake handle, nothing, or a failure.
function controllerWith(
  answers: (Fake | "none" | "fail" | typeof UPDATES_NOT_CONFIGURED | Promise<UpdateHandle | undefined>)[],
  desktop = true,
) {
  const lookup = vi.fn(async () => {
    const answer = answers.shift() ?? "none";
    if (answer === "none") return undefined;
    if (answer === UPDATES_NOT_CONFIGURED) return answer;
    if (answer === "fail") throw new Error("check: unreachable");
    if (answer instanceof Promise) return answer;
    return answer.handle;
  });
  return { controller: new UpdateController(desktop, lookup), lookup };
}

function renderDialog(controller: UpdateController, overrides: Partial<UpdateDialogProps> = {}) {
  const props: UpdateDialogProps = {
    open: true,
    onOpenChange: vi.fn(),
    blocked: false,
    prepareInstall: vi.fn(async () => {}),
    finishInstall: vi.fn(),
    controller,
    ...overrides,
  };
  const view = render(<UpdateDialog {...props} />);
  return { props, rerender: (next: Partial<UpdateDialogProps>) => view.rerender(<UpdateDialog {...props} {...next} />) };
}

const status = () => screen.getByTestId("update-status").textContent;
const buttons = () =>
  [...screen.getByTestId("update-dialog").querySelectorAll("button")].map((button) => button.dataset.testid ?? button.textContent);
const settle = () => act(async () => {});

async function downloadStarted(fake: Fake, controller: UpdateController) {
  await act(async () => void controller.download());
}

async function readyWith(fake: Fake, controller: UpdateController) {
  await downloadStarted(fake, controller);
  await act(async () => fake.download.resolve());
}

describe("UpdateDialog", () => {
  beforeEach(() => {
    fakeCore.reset();
    localeStore.current = "en";
  });
  afterEach(() => {
    cleanup();
    localeStore.current = undefined;
  });

  it("checks on mount and says when the program is up to date, with the current version", async () => {
    fakeCore.answers.set("app:version", async () => "0.1.8");
    const { controller, lookup } = controllerWith(["none"]);
    renderDialog(controller);
    await settle();
    expect(lookup).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("dialog", { name: "Update Corvessa" })).toBeTruthy();
    expect(screen.getByText("Current version: 0.1.8")).toBeTruthy();
    expect(status()).toBe("You are using the latest version.");
    expect(buttons()).toEqual(["update-check", "update-later", "Close"]);
  });

  it("falls back to the general description when the version cannot be read", async () => {
    fakeCore.answers.set("app:version", () => Promise.reject(new Error("no")));
    renderDialog(controllerWith(["none"]).controller);
    await settle();
    expect(screen.getByText("Check for a new version of the app.")).toBeTruthy();
  });

  it("outside the desktop shell says updates need the desktop app", async () => {
    fakeCore.shell = false;
    renderDialog(controllerWith([], false).controller);
    await settle();
    expect(status()).toBe("Updates are available in the desktop app only.");
    expect(fakeCore.called("app:version")).toEqual([]);
  });

  it("in a build without an update feed says so, in both languages, rather than that it is up to date", async () => {
    const { controller } = controllerWith([UPDATES_NOT_CONFIGURED, UPDATES_NOT_CONFIGURED]);
    renderDialog(controller);
    await settle();
    expect(status()).toBe("Updates are not configured in this build.");
    expect(screen.queryByRole("alert")).toBeNull();
    expect(buttons()).toEqual(["update-later", "Close"]);
    act(() => setLocale("vi"));
    await settle();
    expect(status()).toBe("Bản dựng này chưa được cấu hình để cập nhật.");
  });

  // phase reached -> status text, error line, buttons
  it.each<[string, (fake: Fake, controller: UpdateController) => Promise<void>, "fail" | undefined, string, string | null, string[]]>([
    ["checking", async () => {}, undefined, "Checking for updates…", null, ["update-later", "Close"]],
    ["available", async () => {}, undefined, "New version: 0.2.0", null, ["update-download", "update-later", "Close"]],
    ["a failed check", async () => {}, "fail", "", "Could not check for updates. Check your connection and try again.", ["update-check", "update-later", "Close"]],
    ["ready", readyWith, undefined,
      "Update downloaded and verified. Installation will stop lighting, disconnect USB and close the app. Saved settings will be kept.New version: 0.2.0",
      null, ["update-discard", "update-install", "update-later", "Close"]],
    ["a failed download", async (fake, controller) => {
      await downloadStarted(fake, controller);
      await act(async () => fake.download.reject(new Error("download: the package's signature is invalid")));
    }, undefined, "", "Download failed or the update signature is invalid. Please try again.", ["update-check", "update-later", "Close"]],
  ])("%s", async (name, reach, answer, text, alert, shown) => {
    const fake = fakeUpdateHandle();
    const { controller } = controllerWith([name === "checking" ? new Promise(() => {}) : (answer ?? fake)]);
    renderDialog(controller);
    await settle();
    await reach(fake, controller);
    expect(status()).toBe(text);
    expect(screen.queryByRole("alert")?.textContent ?? null).toBe(alert);
    expect(buttons()).toEqual(shown);
  });

  it("shows the release notes as plain text with their line breaks", async () => {
    const fake = fakeUpdateHandle("0.2.0", "<b>bold</b>\nsecond line");
    renderDialog(controllerWith([fake]).controller);
    await settle();
    const notes = screen.getByTestId("update-notes");
    expect(notes.textContent).toBe("<b>bold</b>\nsecond line");
    expect(notes.querySelector("b")).toBeNull();
    expect(screen.getByRole("heading", { name: "Release notes" })).toBeTruthy();
  });

  it("shows the percentage with a known size and an indeterminate bar without one", async () => {
    const fake = fakeUpdateHandle();
    const { controller } = controllerWith([fake]);
    renderDialog(controller);
    await settle();
    await downloadStarted(fake, controller);
    act(() => fake.emit({ event: "Started", data: {} }));
    act(() => fake.emit({ event: "Progress", data: { chunkLength: 40 } }));
    let bar = screen.getByRole("progressbar", { name: "Update download progress" });
    expect(screen.getByText("Downloading update…")).toBeTruthy();
    expect(bar.hasAttribute("value")).toBe(false);
    expect(bar.getAttribute("max")).toBe("1");

    const sized = fakeUpdateHandle();
    const second = controllerWith([sized]).controller;
    cleanup();
    renderDialog(second);
    await settle();
    await downloadStarted(sized, second);
    act(() => sized.emit({ event: "Started", data: { contentLength: 300 } }));
    act(() => sized.emit({ event: "Progress", data: { chunkLength: 200 } }));
    expect(screen.getByText("Downloading update: 66%")).toBeTruthy();
    bar = screen.getByRole("progressbar", { name: "Update download progress" });
    expect(bar.getAttribute("value")).toBe("200");
    expect(bar.getAttribute("max")).toBe("300");
  });

  it("blocks the install while the keyboard is busy, with the hint", async () => {
    const fake = fakeUpdateHandle();
    const { controller } = controllerWith([fake]);
    renderDialog(controller, { blocked: true });
    await settle();
    await readyWith(fake, controller);
    expect((screen.getByTestId("update-install") as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("Wait for the keyboard connection to finish before installing.")).toBeTruthy();
  });

  it("runs one install at a time, cannot be closed meanwhile, and always finishes", async () => {
    const fake = fakeUpdateHandle();
    const { controller } = controllerWith([fake]);
    const preparation = deferred<void>();
    const { props } = renderDialog(controller, { prepareInstall: vi.fn(() => preparation.promise) });
    await settle();
    await readyWith(fake, controller);
    // Both presses land before the dialog re-renders.
    const install = screen.getByTestId("update-install");
    act(() => {
      install.click();
      install.click();
    });
    expect(props.prepareInstall).toHaveBeenCalledTimes(1);
    expect(status()).toBe("Stopping lighting and disconnecting USB…New version: 0.2.0");
    expect(buttons()).toEqual([]);
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(props.onOpenChange).not.toHaveBeenCalled();

    await act(async () => preparation.resolve());
    expect(status()).toBe("Launching installer. The app will close and restart after the update.New version: 0.2.0");
    expect(fake.handle.install).toHaveBeenCalledWith({ restartAfterInstall: true });
    expect(props.finishInstall).not.toHaveBeenCalled();
    await act(async () => fake.install.resolve());
    expect(status()).toBe("Installer launched. If the app does not restart, open Corvessa after installation.");
    expect(props.finishInstall).toHaveBeenCalledTimes(1);
  });

  it("returns to ready with the prepare error when the keyboard cannot be released", async () => {
    const fake = fakeUpdateHandle();
    const { controller } = controllerWith([fake]);
    const { props } = renderDialog(controller, { prepareInstall: vi.fn(() => Promise.reject(new Error("Connection busy"))) });
    await settle();
    await readyWith(fake, controller);
    await act(async () => fireEvent.click(screen.getByTestId("update-install")));
    expect(screen.getByRole("alert").textContent).toBe(
      "Could not safely stop or disconnect USB. The update was not installed; please try again.",
    );
    expect(buttons()).toContain("update-install");
    expect(props.finishInstall).toHaveBeenCalledTimes(1);
    expect(fake.handle.install).not.toHaveBeenCalled();
  });

  it("checks again when opened after a finished check, once however fast it is reopened", async () => {
    const later = deferred<UpdateHandle | undefined>();
    const { controller, lookup } = controllerWith(["none", later.promise]);
    const { rerender } = renderDialog(controller, { open: false });
    await settle();
    expect(lookup).toHaveBeenCalledTimes(1);
    rerender({ open: true });
    rerender({ open: false });
    rerender({ open: true });
    await settle();
    expect(lookup).toHaveBeenCalledTimes(2);
    expect(status()).toBe("Checking for updates…");
  });

  it("announces a new version in one toast that a newer announcement replaces", async () => {
    const first = fakeUpdateHandle("0.2.0");
    const { controller } = controllerWith([first, fakeUpdateHandle("0.3.0")]);
    const onOpenChange = vi.fn();
    const frames = trackAnimationFrames();
    render(<Toaster />);
    renderDialog(controller, { open: false, onOpenChange });
    await waitFor(() => expect(screen.getByText("Version 0.2.0 is available")).toBeTruthy());
    await act(async () => {
      controller.discard();
      await controller.check();
    });
    await waitFor(() => expect(screen.getByText("Version 0.3.0 is available")).toBeTruthy());
    expect(screen.queryByText("Version 0.2.0 is available")).toBeNull();
    expect(document.querySelectorAll("[data-sonner-toast]")).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "View update" }));
    expect(onOpenChange).toHaveBeenCalledWith(true);
    // The action closes its toast: the toaster removes it on a timer of its own, then tells its
    // listeners and marks it gone in animation frames, all of which must have run before the page
    // goes.
    await waitFor(() => expect(screen.queryByText("Version 0.3.0 is available")).toBeNull(), { timeout: 5000 });
    await act(() => frames.settled());
  });
});
