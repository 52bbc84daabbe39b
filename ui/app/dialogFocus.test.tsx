// Focus after a dialog closes, over the program's dialogs in the whole main screen: it goes back to
// the control that opened the dialog.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { HidDeviceEntry } from "../device/hidTypes";
import { localeStore } from "../i18n";
import type { KeyboardPreviewProps } from "../player/engine";
import { addPersonalGif } from "../player/library";
import { useFreshIndexedDb } from "../player/library/testing/personalDb";
import { FakeIntersectionObserver } from "../player/library/testing/visibility";
import { App } from "./App";
import { fakeCore } from "./fakeCore.testkit";

vi.mock("../bridge/bridge", async () => (await import("./fakeCore.testkit")).fakeBridgeModule);
// The preview draws on a canvas through workers; here it only has to be there.
vi.mock("../player/engine", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../player/engine")>()),
  KeyboardPreview: (_: KeyboardPreviewProps) => <div data-testid="preview-canvas" />,
}));

// A WIN60 HE vendor interface as "hid_list" reports it.
const report = { reportId: 1, items: [{ reportSize: 8, reportCount: 63 }] };
const WIN60: HidDeviceEntry = {
  id: "00000000000000a1",
  productName: "AULA WIN60 HE",
  vendorId: 0x2e3c,
  productId: 0xc365,
  collections: [{ usagePage: 0xff1b, usage: 0x0091, inputReports: [report], outputReports: [report], featureReports: [] }],
};

// jsdom's Blob cannot be read as a promise; the engines' can.
Blob.prototype.arrayBuffer ??= function (this: Blob) {
  return new Promise<ArrayBuffer>((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as ArrayBuffer);
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(this);
  });
} as Blob["arrayBuffer"];
const GIF = new Uint8Array([..."GIF89a"].map((c) => c.charCodeAt(0)).concat([1, 0, 1, 0, 0, 0, 0, 0x3b]));

const flush = () => act(async () => {});
// Closing hands focus back after the dialog's content is gone, on a 0 ms timer.
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 20)));
const byTestId = (id: string) => screen.getByTestId(id);
const dialog = () => screen.getByRole("dialog");
const inDialog = (name: string) => within(dialog()).getByRole("button", { name });
const escape = () => fireEvent.keyDown(dialog(), { key: "Escape" });

interface DialogCase {
  // The control the user activates.
  opener: () => HTMLElement;
  // What follows that activation before the dialog is open (a file chosen, a dialog in between).
  open?: () => Promise<void> | void;
  close: () => void;
  // Where focus goes, when not the opener.
  returnsTo?: () => HTMLElement;
}

const dialogs: Record<string, DialogCase> = {
  "settings, closed by Escape": { opener: () => byTestId("settings"), close: escape },
  "the update dialog opened from settings, whose button is gone with it": {
    opener: () => byTestId("settings"),
    open: () => void fireEvent.click(inDialog("Kiểm tra cập nhật")),
    close: () => fireEvent.click(byTestId("update-later")),
  },
  "the device chooser, declined while the connect button waits for the answer": {
    opener: () => byTestId("connect"),
    close: () => fireEvent.click(byTestId("cancel-device")),
  },
  "Check LEDs, closed by its close button": {
    opener: () => byTestId("check-leds"),
    close: () => fireEvent.click(inDialog("Đóng")),
  },
  "the GIF import dialog, cancelled": {
    opener: () => screen.getByRole("button", { name: "Chọn GIF / ảnh" }),
    open: () =>
      void fireEvent.change(screen.getByLabelText("Chọn ảnh GIF từ máy tính"), {
        target: { files: [new File([GIF], "spin.gif", { type: "image/gif" })] },
      }),
    close: () => fireEvent.click(inDialog("Hủy")),
  },
  "the delete confirmation, cancelled": {
    opener: () => screen.getByRole("button", { name: "Xóa GIF Sóng" }),
    close: () => fireEvent.click(inDialog("Hủy")),
  },
  "the delete confirmation, confirmed: the GIF's button is gone, the search field takes focus": {
    opener: () => screen.getByRole("button", { name: "Xóa GIF Sóng" }),
    close: () => fireEvent.click(inDialog("Xóa")),
    returnsTo: () => screen.getByPlaceholderText("Tìm GIF cá nhân"),
  },
};

describe("focus after a dialog", () => {
  beforeEach(async () => {
    fakeCore.reset();
    localeStore.current = "vi";
    useFreshIndexedDb();
    vi.stubGlobal("IntersectionObserver", FakeIntersectionObserver);
    vi.stubGlobal("fetch", vi.fn(async () => new Response("", { status: 404 })));
    fakeCore.answers.set("hid_list", async () => [WIN60]);
    await addPersonalGif(new File([GIF], "wave.gif", { type: "image/gif" }), "Sóng", 60, 20, "win60he");
  });
  afterEach(() => {
    cleanup();
    vi.unstubAllGlobals();
    localeStore.current = undefined;
  });

  it.each(Object.entries(dialogs))("returns to its opener: %s", async (_, { opener, open, close, returnsTo }) => {
    render(<App />);
    // The personal library reads its GIFs after the first paint.
    await waitFor(() => expect(screen.getByRole("button", { name: "Xóa GIF Sóng" })).toBeTruthy(), { timeout: 10_000 });
    const control = opener();
    // What a click or a key does in the engines: the control has focus, then it is activated.
    control.focus();
    fireEvent.click(control);
    await flush();
    await open?.();
    await flush();
    await waitFor(() => expect(dialog().contains(document.activeElement)).toBe(true));

    close();
    await settle();
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await waitFor(() => expect(document.activeElement).toBe(returnsTo?.() ?? control));
  });
});
