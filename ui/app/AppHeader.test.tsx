import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LOCALE_STORAGE_KEY, localeStore } from "../i18n";
import { WIN60_MODEL } from "../keyboards/models";
import { AppHeader, type AppHeaderProps } from "./AppHeader";
import { fakeCore } from "./fakeCore.testkit";
import { selectableKeyboards } from "./keyboardChoice";

vi.mock("../bridge/bridge", async () => (await import("./fakeCore.testkit")).fakeBridgeModule);

function renderHeader(overrides: Partial<AppHeaderProps> = {}) {
  const props: AppHeaderProps = {
    keyboard: WIN60_MODEL,
    keyboards: selectableKeyboards,
    onKeyboardChange: vi.fn(),
    connected: false,
    streaming: false,
    busy: false,
    updating: false,
    desktop: true,
    canConnect: true,
    onConnect: vi.fn(),
    onDisconnect: vi.fn(),
    prepareInstall: vi.fn(async () => {}),
    finishInstall: vi.fn(),
    ...overrides,
  };
  render(<AppHeader {...props} />);
  return props;
}

const button = (testId: string) => screen.queryByTestId(testId) as HTMLButtonElement | null;

describe("AppHeader", () => {
  beforeEach(() => {
    localeStore.current = "en";
    localStorage.clear();
  });
  afterEach(() => {
    cleanup();
    localeStore.current = undefined;
  });

  // state -> status text, the button shown, its text, whether it is enabled, picker enabled
  it.each<[string, Partial<AppHeaderProps>, string, string, string, boolean, boolean]>([
    ["idle", {}, "USB disconnected", "connect", "Connect keyboard", true, true],
    ["connecting", { busy: true }, "USB disconnected", "connect", "Connecting…", false, false],
    ["outside the desktop shell", { desktop: false }, "USB disconnected", "connect", "Connect keyboard", false, true],
    ["without a connection manager", { canConnect: false }, "USB disconnected", "connect", "Connect keyboard", false, true],
    ["while updating", { updating: true }, "USB disconnected", "connect", "Connect keyboard", false, false],
    ["connected", { connected: true }, "USB connected", "disconnect", "Disconnect", true, false],
    ["streaming", { connected: true, streaming: true }, "USB connected · Streaming lighting", "disconnect", "Disconnect", true, false],
    ["disconnecting", { connected: true, busy: true }, "USB connected", "disconnect", "Disconnect", false, false],
  ])("%s", (_, state, status, shown, text, enabled, pickerEnabled) => {
    const props = renderHeader(state);
    expect(screen.getByRole("status").textContent).toBe(status);
    expect(button(shown === "connect" ? "disconnect" : "connect")).toBeNull();
    const action = button(shown)!;
    expect(action.textContent).toBe(text);
    expect(action.disabled).toBe(!enabled);
    expect(button("preview-keyboard")!.disabled).toBe(!pickerEnabled);
    fireEvent.click(action);
    const called = shown === "connect" ? props.onConnect : props.onDisconnect;
    expect(called).toHaveBeenCalledTimes(enabled ? 1 : 0);
  });

  it("shows the logo and the product name, the name kept for screen readers on narrow windows", () => {
    renderHeader();
    const logo = screen.getByRole("heading").querySelector("img")!;
    expect(logo.getAttribute("src")).toBe("/orvane-logo-p-transparent.svg");
    expect(logo.getAttribute("alt")).toBe("");
    expect(screen.getByText("Corvessa").className).toContain("max-[539px]:sr-only");
  });

  it("opens the settings with the language switch, mounted only while open", () => {
    renderHeader();
    expect(screen.queryByTestId("language-switch")).toBeNull();
    const settings = button("settings")!;
    expect(settings.getAttribute("aria-label")).toBe("Settings");
    fireEvent.click(settings);
    const select = screen.getByTestId("language-switch") as HTMLSelectElement;
    expect(select.value).toBe("en");
    fireEvent.change(select, { target: { value: "vi" } });
    expect(localStorage.getItem(LOCALE_STORAGE_KEY)).toBe("vi");
    expect(localeStore.current).toBe("vi");
    // The settings follow the language at once, their close button too.
    expect(screen.getByRole("dialog", { name: "Cài đặt" }).textContent).toContain("Ngôn ngữ");
    fireEvent.click(screen.getByRole("button", { name: "Đóng" }));
    expect(screen.queryByTestId("language-switch")).toBeNull();
  });

  it("opens the update dialog from the settings' update check, the settings closed", async () => {
    renderHeader();
    fireEvent.click(button("settings")!);
    fireEvent.click(button("update-control")!);
    expect(screen.queryByTestId("settings-dialog")).toBeNull();
    expect(screen.getByRole("dialog", { name: "Update Corvessa" })).toBeTruthy();
    // The core answers "no newer version" here.
    await waitFor(() => expect(screen.getByTestId("update-status").textContent).toBe("You are using the latest version."));
    expect(fakeCore.called("updater:check").length).toBeGreaterThanOrEqual(1);
  });
});
