import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LOCALE_STORAGE_KEY, localeStore } from "../i18n";
import { toast } from "../kit";
import { AppRoot } from "./AppRoot";
import { fakeCore } from "./fakeCore.testkit";

vi.mock("../bridge/bridge", async () => (await import("./fakeCore.testkit")).fakeBridgeModule);
vi.mock("../player/workspace", () => import("./workspaceStub.testkit"));

const flush = () => act(async () => {});

describe("AppRoot", () => {
  let toastErrors: string[];
  beforeEach(() => {
    fakeCore.reset();
    fakeCore.answers.set("hid_list", async () => []);
    localStorage.clear();
    localeStore.current = undefined;
    document.documentElement.removeAttribute("lang");
    document.documentElement.removeAttribute("style");
    toastErrors = [];
    vi.spyOn(toast, "error").mockImplementation((text) => void toastErrors.push(text));
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    localeStore.current = undefined;
  });

  it("shows only the language screen on first start, and the main screen once a language is chosen", async () => {
    render(<AppRoot />);
    await flush();
    expect(screen.getByTestId("language-welcome")).toBeTruthy();
    expect(screen.queryByTestId("connect")).toBeNull();
    expect(document.documentElement.lang).toBe("vi");
    expect(document.documentElement.style.getPropertyValue("--color-background")).toBe("#111113");
    expect(document.documentElement.style.colorScheme).toBe("dark");

    const proceed = screen.getByTestId("language-continue") as HTMLButtonElement;
    expect(proceed.textContent).toBe("Tiếp tục / Continue");
    expect(proceed.disabled).toBe(true);
    const english = screen.getByTestId("choose-en");
    expect(english.getAttribute("aria-pressed")).toBe("false");
    fireEvent.click(english);
    expect(english.getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByTestId("choose-vi").getAttribute("aria-pressed")).toBe("false");
    expect(proceed.disabled).toBe(false);

    fireEvent.click(proceed);
    await flush();
    expect(screen.queryByTestId("language-welcome")).toBeNull();
    expect(screen.getByTestId("connect").textContent).toBe("Connect keyboard");
    expect(localStorage.getItem(LOCALE_STORAGE_KEY)).toBe("en");
    expect(document.documentElement.lang).toBe("en");
    expect(toastErrors).toEqual([]);
  });

  it("does not show the language screen again when the interface loads with a stored language", async () => {
    localStorage.setItem(LOCALE_STORAGE_KEY, "en");
    vi.resetModules();
    const fresh = await import("./AppRoot");
    render(<fresh.AppRoot />);
    await flush();
    expect(screen.queryByTestId("language-welcome")).toBeNull();
    // The main screen opens with the AULA WIN60 HE.
    expect(screen.getByTestId("preview-keyboard").getAttribute("data-value")).toBe("win60he:2E3C:C365");
    expect(document.documentElement.lang).toBe("en");
  });

  it.each([
    ["a stored value of another language", "de"],
    ["nothing stored", null],
  ])("shows the language screen for %s", async (_, stored) => {
    if (stored !== null) localStorage.setItem(LOCALE_STORAGE_KEY, stored);
    vi.resetModules();
    const fresh = await import("./AppRoot");
    render(<fresh.AppRoot />);
    await flush();
    expect(screen.getByTestId("language-welcome")).toBeTruthy();
  });

  it("uses a language it could not store for this session and says so", async () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("QuotaExceededError");
    });
    render(<AppRoot />);
    fireEvent.click(screen.getByTestId("choose-vi"));
    fireEvent.click(screen.getByTestId("language-continue"));
    await flush();
    expect(screen.getByTestId("connect").textContent).toBe("Kết nối bàn phím");
    expect(toastErrors).toEqual(["Không lưu được ngôn ngữ. Lựa chọn vẫn được dùng trong phiên này."]);
  });

  it("answers the tray's quit on the language screen at once", async () => {
    render(<AppRoot />);
    await flush();
    fakeCore.fire("desktop-quit");
    await flush();
    expect(fakeCore.called("desktop_exit")).toHaveLength(1);
  });

  it("opens the report form through the core inside the desktop shell", async () => {
    fakeCore.answers.set("open_report_issue", async () => {
      throw new Error("HID_IO");
    });
    render(<AppRoot />);
    const link = screen.getByTestId("report-issue");
    expect(link.getAttribute("aria-label")).toBe("Báo lỗi (mở trong trình duyệt)");
    expect(link.getAttribute("rel")).toBe("noopener noreferrer");
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    act(() => void link.dispatchEvent(click));
    await flush();
    expect(click.defaultPrevented).toBe(true);
    expect(fakeCore.called("open_report_issue")).toHaveLength(1);
    expect(toastErrors).toEqual(["Không mở được biểu mẫu báo lỗi. Vui lòng thử lại."]);
  });
});
