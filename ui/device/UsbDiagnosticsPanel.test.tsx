import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { localeStore } from "../i18n";
import { deferred } from "../testing/deferred";
import type { HidDiagnosticEntry } from "./hidTypes";
import { UsbDiagnosticsPanel } from "./UsbDiagnosticsPanel";

const core = vi.hoisted(() => ({
  answers: new Map<string, (args: Record<string, unknown>) => Promise<unknown>>(),
  calls: [] as [string, Record<string, unknown>][],
}));

vi.mock("../bridge/bridge", () => ({
  isDesktopShell: true,
  invoke: (command: string, args: Record<string, unknown> = {}) => {
    core.calls.push([command, args]);
    return core.answers.get(command)?.(args) ?? Promise.reject(new Error(`${command}: no answer`));
  },
  listen: async () => () => {},
}));

const keyboard: HidDiagnosticEntry = {
  id: "00000000000000a1",
  productName: "USB Keyboard",
  vendorId: 0x2e3c,
  productId: 0xc365,
  collections: [{ usagePage: 0x0001, usage: 0x0006, inputReports: [], outputReports: [], featureReports: [] }],
  descriptorStatus: "not-read",
};
const vendor: HidDiagnosticEntry = {
  ...keyboard,
  id: "00000000000000b2",
  collections: [{ usagePage: 0xff13, usage: 0x0001, inputReports: [], outputReports: [], featureReports: [] }],
};
const vendorRead: HidDiagnosticEntry = {
  ...vendor,
  collections: [
    {
      usagePage: 0xff13,
      usage: 0x0001,
      inputReports: [{ reportId: 6, items: [{ reportSize: 8, reportCount: 63 }] }],
      outputReports: [],
      featureReports: [],
    },
  ],
  descriptorStatus: "read",
};

const scanButton = () => screen.getByTestId("usb-diagnostic-scan") as HTMLButtonElement;
const interfaceList = () => screen.queryByRole("group", { name: "Select a USB interface" });
const alertText = () => screen.queryByRole("alert")?.textContent ?? null;
const reportText = () => (screen.queryByTestId("usb-diagnostic-report") as HTMLTextAreaElement | null)?.value ?? null;

async function settle() {
  await act(async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  });
}

describe("UsbDiagnosticsPanel in the desktop program", () => {
  beforeEach(() => {
    localeStore.current = "en";
    core.answers.clear();
    core.calls = [];
  });
  afterEach(() => {
    cleanup();
    localeStore.current = undefined;
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  it("is closed at first, scans, lists each interface, and reads the one picked into a report", async () => {
    const scan = deferred<HidDiagnosticEntry[]>();
    core.answers.set("hid_diagnostic_list", () => scan.promise);
    core.answers.set("hid_diagnostic_descriptor", async () => vendorRead);
    render(<UsbDiagnosticsPanel desktop />);
    const panel = screen.getByTestId("usb-diagnostics") as HTMLDetailsElement;
    expect(panel.open).toBe(false);
    expect(panel.querySelector("summary")!.textContent).toBe("Check USB (VID/PID)");

    fireEvent.click(scanButton());
    expect(scanButton().textContent).toBe("Reading USB…");
    expect(scanButton().disabled).toBe(true);
    scan.resolve([keyboard, vendor]);
    await settle();
    expect(scanButton().textContent).toBe("Scan USB devices");
    const group = interfaceList()!;
    const entries = [...group.querySelectorAll("button")];
    expect(entries.map((button) => button.textContent)).toEqual([
      "USB Keyboard · VID:PID 2E3C:C365Usage 0001:0006",
      "USB Keyboard · VID:PID 2E3C:C365Usage FF13:0001",
    ]);

    fireEvent.click(entries[1]!);
    await settle();
    expect(core.calls).toEqual([
      ["hid_diagnostic_list", {}],
      ["hid_diagnostic_descriptor", { id: "00000000000000b2" }],
    ]);
    const shown = JSON.parse(reportText()!);
    expect(reportText()).toBe(JSON.stringify(shown, null, 2));
    expect(shown.devices[0].collections[0].inputReports).toEqual([{ reportId: 6, items: [{ reportSize: 8, reportCount: 63 }] }]);
    expect(Object.keys(shown).at(-1)).toBe("descriptorStatus");
    expect(shown.descriptorStatus).toBe("read");
    expect(shown.browser).toEqual({ userAgent: navigator.userAgent.slice(0, 300), secureContext: false });
    expect(screen.getByLabelText("USB report")).toBe(screen.getByTestId("usb-diagnostic-report"));
  });

  it("saves exactly the text shown as keyboard-usb-diagnostic.json and revokes its URL a second later", async () => {
    core.answers.set("hid_diagnostic_list", async () => [vendor]);
    core.answers.set("hid_diagnostic_descriptor", async () => ({ ...vendor, descriptorStatus: "unavailable" }));
    render(<UsbDiagnosticsPanel desktop />);
    fireEvent.click(scanButton());
    await settle();
    fireEvent.click(interfaceList()!.querySelector("button")!);
    await settle();

    vi.useFakeTimers();
    const blobs: Blob[] = [];
    const revoke = vi.fn();
    // jsdom has no object URLs.
    Object.assign(URL, {
      createObjectURL: (blob: Blob) => (blobs.push(blob), "blob:report"),
      revokeObjectURL: revoke,
    });
    onTestFinished(() => {
      Reflect.deleteProperty(URL, "createObjectURL");
      Reflect.deleteProperty(URL, "revokeObjectURL");
    });
    const clicked: HTMLAnchorElement[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push(this);
    });
    const download = screen.getByTestId("usb-diagnostic-download");
    expect(download.textContent).toBe("Download USB report (.json)");
    fireEvent.click(download);

    expect(clicked.map((link) => [link.download, link.getAttribute("href")])).toEqual([
      ["keyboard-usb-diagnostic.json", "blob:report"],
    ]);
    vi.advanceTimersByTime(999);
    expect(revoke).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(revoke).toHaveBeenCalledWith("blob:report");
    vi.useRealTimers();
    expect(blobs[0]!.type).toBe("application/json");
    const saved = await new Promise<string>((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result));
      reader.readAsText(blobs[0]!);
    });
    expect(saved).toBe(reportText());
  });

  // what the core answers -> the alert shown
  it.each<[string, () => Promise<unknown>, string]>([
    ["no interface at all", async () => [], "No HID devices found. Connect a USB cable and try again."],
    [
      "hidapi cannot start",
      () => Promise.reject("HID_IO"),
      "USB operation failed. Close other RGB drivers, reconnect the cable and try again.",
    ],
  ])("scan: %s", async (_, answer, text) => {
    core.answers.set("hid_diagnostic_list", answer);
    render(<UsbDiagnosticsPanel desktop />);
    fireEvent.click(scanButton());
    await settle();
    expect(alertText()).toBe(text);
    expect(interfaceList()).toBeNull();
    expect(reportText()).toBeNull();
  });

  it("shows why a pick failed, keeps the list, and a new scan clears the error, the report and the list", async () => {
    core.answers.set("hid_diagnostic_list", async () => [vendor]);
    core.answers.set("hid_diagnostic_descriptor", () => Promise.reject("HID_DEVICE_UNAVAILABLE"));
    render(<UsbDiagnosticsPanel desktop />);
    fireEvent.click(scanButton());
    await settle();
    fireEvent.click(interfaceList()!.querySelector("button")!);
    await settle();
    expect(alertText()).toBe("No supported keyboard found. Connect a USB data cable and close other RGB drivers.");
    expect(interfaceList()!.querySelectorAll("button")).toHaveLength(1);

    const rescan = deferred<HidDiagnosticEntry[]>();
    core.answers.set("hid_diagnostic_list", () => rescan.promise);
    fireEvent.click(scanButton());
    expect(alertText()).toBeNull();
    expect(interfaceList()).toBeNull();
    rescan.resolve([]);
    await settle();
  });
});

describe("UsbDiagnosticsPanel without the desktop core", () => {
  beforeEach(() => {
    localeStore.current = "en";
    core.calls = [];
  });
  afterEach(() => {
    cleanup();
    localeStore.current = undefined;
    vi.unstubAllGlobals();
    Reflect.deleteProperty(navigator, "hid");
  });

  const withPicker = (requestDevice: () => Promise<unknown>) => {
    vi.stubGlobal("isSecureContext", true);
    Object.defineProperty(navigator, "hid", { value: { requestDevice }, configurable: true });
  };

  it("asks for a secure page with HID access when there is none", async () => {
    render(<UsbDiagnosticsPanel desktop={false} />);
    fireEvent.click(scanButton());
    await settle();
    expect(alertText()).toBe("Open this page over a secure connection (HTTPS) in a browser that supports WebHID.");
    expect(core.calls).toEqual([]);
  });

  it("reports the devices picked, without a list or a descriptor status", async () => {
    const requestDevice = vi.fn(async () => [{ ...vendorRead, children: undefined }]);
    withPicker(requestDevice);
    render(<UsbDiagnosticsPanel desktop={false} />);
    fireEvent.click(scanButton());
    await settle();
    expect(requestDevice).toHaveBeenCalledWith({ filters: [] });
    const shown = JSON.parse(reportText()!);
    expect(shown.devices.map((d: { usbId: string }) => d.usbId)).toEqual(["2E3C:C365"]);
    expect(shown.browser.secureContext).toBe(true);
    expect("descriptorStatus" in shown).toBe(false);
    expect(interfaceList()).toBeNull();
  });

  // the picker's answer -> the alert
  it.each<[string, () => Promise<unknown>, string | null]>([
    ["closed without a choice", () => Promise.reject(new DOMException("No device selected.", "NotFoundError")), null],
    ["an empty choice", async () => [], "No device selected. Collect USB information to try again."],
  ])("picker %s", async (_, requestDevice, text) => {
    withPicker(requestDevice);
    render(<UsbDiagnosticsPanel desktop={false} />);
    fireEvent.click(scanButton());
    await settle();
    expect(alertText()).toBe(text);
    expect(reportText()).toBeNull();
  });
});
