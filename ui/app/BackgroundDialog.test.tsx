import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { localeStore } from "../i18n";
import { toast } from "../kit";
import { isPageHidden, registerExitHook, setDesktopHidden } from "../player/background";
import { deferred } from "../testing/deferred";
import { BackgroundDialog } from "./BackgroundDialog";

// The core as the dialog sees it through the bridge: events to fire, commands to answer.
const core = vi.hoisted(() => ({
  shell: true,
  handlers: new Map<string, Set<(payload: unknown) => void>>(),
  commands: [] as string[],
  answers: new Map<string, () => Promise<unknown>>(),
}));

vi.mock("../bridge/bridge", () => ({
  get isDesktopShell() {
    return core.shell;
  },
  invoke: (command: string) => {
    core.commands.push(command);
    return core.answers.get(command)?.() ?? Promise.resolve(null);
  },
  listen: (event: string, handler: (payload: unknown) => void) => {
    const set = core.handlers.get(event) ?? new Set();
    core.handlers.set(event, set);
    set.add(handler);
    return Promise.resolve(() => void set.delete(handler));
  },
}));

function fire(event: string, payload: unknown = null) {
  act(() => {
    for (const handler of [...(core.handlers.get(event) ?? [])]) handler(payload);
  });
}

const flush = () => act(async () => {});
const dialog = () => screen.queryByTestId("background-dialog");
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const footerButtons = () => ["Hủy", "Thoát hẳn", "Chạy ngầm"].map((name) => button(name).disabled);

describe("BackgroundDialog", () => {
  let toastErrors: string[];
  beforeEach(() => {
    core.shell = true;
    core.handlers.clear();
    core.commands = [];
    core.answers.clear();
    toastErrors = [];
    vi.spyOn(toast, "error").mockImplementation((text) => void toastErrors.push(text));
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    vi.useRealTimers();
    localeStore.current = undefined;
    setDesktopHidden(false);
  });

  it("outside the desktop shell subscribes to nothing and never opens", () => {
    core.shell = false;
    render(<BackgroundDialog />);
    expect(core.handlers.size).toBe(0);
    fire("desktop-close");
    expect(dialog()).toBeNull();
  });

  it("opens on a close request with its texts, and Cancel closes it", () => {
    render(<BackgroundDialog />);
    expect(dialog()).toBeNull();
    fire("desktop-close");
    expect(dialog()?.textContent).toContain("Ứng dụng sẽ tiếp tục chạy ngầm");
    expect(dialog()?.textContent).toContain(
      "Corvessa sẽ chạy ngầm và tiếp tục phát LED nếu đang phát. Để mở lại, dùng biểu tượng Corvessa ở vùng thông báo nếu màn hình nền có, hoặc mở Corvessa thêm lần nữa. Chọn Thoát để đóng hẳn.",
    );
    fireEvent.click(button("Hủy"));
    expect(dialog()).toBeNull();
    expect(core.commands).toEqual([]);
  });

  it("speaks English when the language is English", () => {
    localeStore.current = "en";
    render(<BackgroundDialog />);
    fire("desktop-close");
    expect(dialog()?.textContent).toContain("The app will keep running in the background");
    expect(["Cancel", "Quit app", "Run in background"].map((name) => button(name).disabled)).toEqual([false, false, false]);
  });

  it("hides the window, refusing to close while busy, and closes once hidden", async () => {
    const hidden = deferred<unknown>();
    core.answers.set("desktop_hide", () => hidden.promise);
    render(<BackgroundDialog />);
    fire("desktop-close");
    fireEvent.click(button("Chạy ngầm"));
    expect(core.commands).toEqual(["desktop_hide"]);
    expect(footerButtons()).toEqual([true, true, true]);
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    expect(dialog()).not.toBeNull();

    await act(async () => hidden.resolve(null));
    expect(dialog()).toBeNull();
    expect(toastErrors).toEqual([]);
  });

  it("stays open with an error when the window cannot be hidden", async () => {
    core.answers.set("desktop_hide", () => Promise.reject(new Error("no window")));
    render(<BackgroundDialog />);
    fire("desktop-close");
    fireEvent.click(button("Chạy ngầm"));
    await flush();
    expect(toastErrors).toEqual(["Không thể ẩn ứng dụng. Hãy thử lại."]);
    expect(dialog()).not.toBeNull();
    expect(footerButtons()).toEqual([false, false, false]);
  });

  it("quits from the tray while the dialog is open: the hook runs first and the buttons stay disabled", async () => {
    const order: string[] = [];
    const release = deferred<void>();
    const unregister = registerExitHook(async () => {
      order.push("hook");
      await release.promise;
      order.push("released");
    });
    core.answers.set("desktop_exit", () => {
      order.push("desktop_exit");
      return new Promise(() => {});
    });
    try {
      render(<BackgroundDialog />);
      fire("desktop-close");
      fire("desktop-quit");
      await flush();
      expect(order).toEqual(["hook"]);
      expect(footerButtons()).toEqual([true, true, true]);

      await act(async () => release.resolve());
      expect(order).toEqual(["hook", "released", "desktop_exit"]);
      // A second quit, from the dialog, joins the one running.
      fireEvent.click(button("Thoát hẳn"));
      fire("desktop-quit");
      await flush();
      expect(core.commands).toEqual(["desktop_exit"]);
      expect(footerButtons()).toEqual([true, true, true]);
    } finally {
      unregister();
    }
  });

  it("does not open during a quit, and after a refused exit shows the error and lets the user retry", async () => {
    const refusal = deferred<unknown>();
    core.answers.set("desktop_exit", () => refusal.promise);
    render(<BackgroundDialog />);
    fire("desktop-quit");
    fire("desktop-close");
    expect(dialog()).toBeNull();

    await act(async () => refusal.reject("Unable to exit"));
    expect(toastErrors).toEqual(["Không thể thoát ứng dụng. Hãy thử lại."]);
    fire("desktop-close");
    expect(footerButtons()).toEqual([false, false, false]);
    core.answers.set("desktop_exit", () => new Promise(() => {}));
    fireEvent.click(button("Thoát hẳn"));
    await flush();
    expect(core.commands).toEqual(["desktop_exit", "desktop_exit"]);
    expect(footerButtons()).toEqual([true, true, true]);
  });

  it("follows the window's visibility and tells the document's watchers", () => {
    render(<BackgroundDialog />);
    const seen: boolean[] = [];
    const watch = () => seen.push(isPageHidden());
    document.addEventListener("visibilitychange", watch);
    try {
      fire("desktop-visibility", false);
      expect(document.hidden).toBe(false);
      expect(isPageHidden()).toBe(true);
      fire("desktop-visibility", true);
      expect(isPageHidden()).toBe(false);
      expect(seen).toEqual([true, false]);
    } finally {
      document.removeEventListener("visibilitychange", watch);
    }
  });

  it("ends its subscriptions on unmount and events no longer act", async () => {
    const { unmount } = render(<BackgroundDialog />);
    const handlers = ["desktop-close", "desktop-quit", "desktop-visibility"].map((event) => [
      ...(core.handlers.get(event) ?? []),
    ]);
    expect(handlers.map((list) => list.length)).toEqual([1, 1, 1]);
    unmount();
    await flush();
    expect([...core.handlers.values()].every((set) => set.size === 0)).toBe(true);
    // Even a handler still held somewhere does nothing after unmounting.
    act(() => handlers.flat().forEach((handler) => handler(false)));
    expect(core.commands).toEqual([]);
    expect(isPageHidden()).toBe(false);
  });
});
