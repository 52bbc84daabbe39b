import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { HidDeviceEntry } from "../device/hidTypes";
import { localeStore } from "../i18n";
import { App } from "./App";
import { BackgroundDialog } from "./BackgroundDialog";
import { fakeCore } from "./fakeCore.testkit";

vi.mock("../bridge/bridge", async () => (await import("./fakeCore.testkit")).fakeBridgeModule);
vi.mock("../player/workspace", () => import("./workspaceStub.testkit"));

// A WIN60 HE vendor interface as "hid_list" reports it.
function win60(id: string, productName: string): HidDeviceEntry {
  const report = { reportId: 1, items: [{ reportSize: 8, reportCount: 63 }] };
  return {
    id,
    productName,
    vendorId: 0x2e3c,
    productId: 0xc365,
    collections: [{ usagePage: 0xff1b, usage: 0x0091, inputReports: [report], outputReports: [report], featureReports: [] }],
  };
}

const flush = () => act(async () => {});
const chooser = () => screen.queryByTestId("device-chooser");
const connectButton = () => screen.getByTestId("connect") as HTMLButtonElement;

async function openChooser(entries: HidDeviceEntry[]) {
  fakeCore.answers.set("hid_list", async () => entries);
  fireEvent.click(connectButton());
  await flush();
}

describe("App: connecting through the device chooser", () => {
  beforeEach(() => {
    fakeCore.reset();
    localeStore.current = "vi";
  });
  afterEach(() => {
    cleanup();
    localeStore.current = undefined;
  });

  it("shows the chooser for a single entry, with its title, description and label", async () => {
    render(<App />);
    await flush();
    await openChooser([win60("00000000000000a1", "USB Keyboard")]);
    const dialog = chooser()!;
    expect(within(dialog).getByText("Chọn bàn phím")).toBeTruthy();
    expect(
      within(dialog).getByText("Chỉ hiển thị giao diện USB tương thích. App sẽ kiểm tra mẫu trước khi cho phát."),
    ).toBeTruthy();
    expect(within(dialog).getByRole("button", { name: "USB Keyboard · 2E3C:C365 · Thiết bị 1" })).toBeTruthy();
    expect(within(dialog).getByTestId("cancel-device").textContent).toBe("Hủy kết nối");
    // The header shows the connect in progress.
    expect(connectButton().textContent).toBe("Đang kết nối…");
    expect(connectButton().disabled).toBe(true);
  });

  it("numbers several entries in the facade's order, in English too", async () => {
    localeStore.current = "en";
    render(<App />);
    await flush();
    await openChooser([win60("00000000000000a1", "AULA WIN60 HE"), win60("00000000000000a2", "AULA WIN68 HE")]);
    expect(within(chooser()!).getAllByRole("button").map((button) => button.textContent)).toEqual([
      "AULA WIN60 HE · 2E3C:C365 · Device 1",
      "AULA WIN68 HE · 2E3C:C365 · Device 2",
      "Cancel connection",
      "Close",
    ]);
  });

  it.each<[string, () => void]>([
    ["the cancel button", () => fireEvent.click(screen.getByTestId("cancel-device"))],
    ["the Escape key", () => fireEvent.keyDown(chooser()!, { key: "Escape" })],
    ["the close button", () => fireEvent.click(within(chooser()!).getByRole("button", { name: "Đóng" }))],
  ])("counts %s as no device chosen", async (_, decline) => {
    render(<App />);
    await flush();
    await openChooser([win60("00000000000000a1", "AULA WIN60 HE")]);
    decline();
    await flush();
    expect(chooser()).toBeNull();
    expect(fakeCore.called("hid_open")).toEqual([]);
    expect(connectButton().disabled).toBe(false);
    expect(connectButton().textContent).toBe("Kết nối bàn phím");
    expect(screen.getByTestId("workspace-slot").dataset.state).toBe("disconnected");
  });

  it("opens the chosen entry", async () => {
    fakeCore.answers.set("hid_open", async () => {
      throw new Error("HID_IO");
    });
    render(<App />);
    await flush();
    await openChooser([win60("00000000000000a1", "AULA WIN60 HE"), win60("00000000000000a2", "AULA WIN60 HE")]);
    fireEvent.click(screen.getByRole("button", { name: "AULA WIN60 HE · 2E3C:C365 · Thiết bị 2" }));
    await flush();
    expect(chooser()).toBeNull();
    expect(fakeCore.called("hid_open").map((call) => call.args)).toEqual([{ id: "00000000000000a2" }]);
  });

  it("answers an open chooser with nothing when the program quits, then exits", async () => {
    render(
      <>
        <App />
        <BackgroundDialog />
      </>,
    );
    await flush();
    await openChooser([win60("00000000000000a1", "AULA WIN60 HE")]);
    fakeCore.fire("desktop-quit");
    await flush();
    expect(chooser()).toBeNull();
    expect(fakeCore.called("hid_open")).toEqual([]);
    expect(fakeCore.called("desktop_exit")).toHaveLength(1);
  });

  it("cannot connect outside the desktop shell", async () => {
    fakeCore.shell = false;
    render(<App />);
    await flush();
    expect(connectButton().disabled).toBe(true);
  });
});
