import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { localeStore } from "../i18n";
import { fakeUpdateHandle } from "./fakeUpdateHandle.testkit";
import { UpdateBadge } from "./UpdateBadge";
import { UpdateController } from "./updateController";

vi.mock("../bridge/bridge", async () => (await import("./fakeCore.testkit")).fakeBridgeModule);

describe("UpdateBadge", () => {
  beforeEach(() => {
    localeStore.current = "en";
  });
  afterEach(() => {
    cleanup();
    localeStore.current = undefined;
  });

  it("shows the offered version until it is installed, and opens the update dialog", async () => {
    const fake = fakeUpdateHandle("0.2.0");
    const controller = new UpdateController(true, async () => fake.handle);
    const onOpen = vi.fn();
    render(<UpdateBadge desktop onOpen={onOpen} controller={controller} />);
    expect(screen.queryByTestId("header-update")).toBeNull();

    await act(() => controller.check());
    const badge = screen.getByTestId("header-update");
    expect(badge.textContent).toBe("Update 0.2.0 available");
    expect(badge.getAttribute("title")).toBe("View update");
    expect(badge.getAttribute("aria-haspopup")).toBe("dialog");
    fireEvent.click(badge);
    expect(onOpen).toHaveBeenCalledTimes(1);

    const downloading = controller.download();
    await act(async () => fake.download.resolve());
    await downloading;
    expect(screen.getByTestId("header-update")).toBeTruthy();
    const installing = act(() => controller.install(async () => {}));
    await act(async () => fake.install.resolve());
    await installing;
    expect(controller.getSnapshot().phase).toBe("installed");
    expect(screen.queryByTestId("header-update")).toBeNull();
  });

  it("is never shown outside the desktop shell", async () => {
    const controller = new UpdateController(true, async () => fakeUpdateHandle("0.2.0").handle);
    await controller.check();
    render(<UpdateBadge desktop={false} onOpen={() => {}} controller={controller} />);
    expect(screen.queryByTestId("header-update")).toBeNull();
  });
});
