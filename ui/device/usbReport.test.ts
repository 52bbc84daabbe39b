import { describe, expect, it, vi } from "vitest";
import {
  buildDescriptorReport,
  buildUsbReport,
  cleanText,
  hex4,
  usbReportText,
  type UsbCollectionSource,
  type UsbDeviceSource,
  type UsbReportSource,
} from "./usbReport";

const ENV = { userAgent: "Test Agent/1.0", secureContext: true, createdAt: "2026-12-13T10:20:30.456Z" };

const report = (reportId: number, items = 1): UsbReportSource => ({
  reportId,
  items: Array.from({ length: items }, () => ({ reportSize: 8, reportCount: 63 })),
});
const reports = (count: number, items = 1) => Array.from({ length: count }, (_, i) => report(i + 1, items));
const collection = (inputReports: UsbReportSource[] = [], children: UsbCollectionSource[] = []): UsbCollectionSource => ({
  usagePage: 0xff00,
  usage: 1,
  inputReports,
  outputReports: [],
  featureReports: [],
  children,
});
const device = (collections: UsbCollectionSource[] = [collection()], productName = "Vendor Board"): UsbDeviceSource => ({
  productName,
  vendorId: 0x2e3c,
  productId: 0xc365,
  collections,
});
// A chain of collections, each the only child of the one before.
function nested(levels: number): UsbCollectionSource {
  let inner = collection();
  for (let level = 1; level < levels; level += 1) inner = collection([], [inner]);
  return inner;
}
function depthOf(list: readonly { children: readonly unknown[] }[]): number {
  const first = list[0] as { children: { children: unknown[] }[] } | undefined;
  return first ? 1 + depthOf(first.children) : 0;
}
const reportCount = (built: ReturnType<typeof buildUsbReport>) =>
  built.devices.flatMap((d) => d.collections).reduce((sum, c) => sum + c.inputReports.length, 0);
const itemCounts = (built: ReturnType<typeof buildUsbReport>) =>
  built.devices.flatMap((d) => d.collections.flatMap((c) => c.inputReports.map((r) => r.items.length)));

describe("buildUsbReport", () => {
  it("writes the keys in their order, with the identification and report sizes of each device", () => {
    const built = buildDescriptorReport(
      {
        ...device([
          {
            usagePage: 0xff13,
            usage: 0x0001,
            inputReports: [{ reportId: 6, items: [{ reportSize: 8, reportCount: 63 }] }],
            outputReports: [{ reportId: 7, items: [{ reportSize: 1, reportCount: 8 }, { reportSize: 8, reportCount: 1 }] }],
            featureReports: [],
          },
        ]),
        descriptorStatus: "read",
      },
      ENV,
    );
    expect(usbReportText(built)).toBe(`{
  "schema": 1,
  "purpose": "keyboard-compatibility",
  "createdAt": "2026-12-13T10:20:30.456Z",
  "mode": "descriptor-only",
  "compatibility": "not-tested",
  "descriptorTruncated": false,
  "browser": {
    "userAgent": "Test Agent/1.0",
    "secureContext": true
  },
  "devices": [
    {
      "productName": "Vendor Board",
      "vendorId": 11836,
      "productId": 50021,
      "usbId": "2E3C:C365",
      "collections": [
        {
          "usagePage": 65299,
          "usage": 1,
          "inputReports": [
            {
              "reportId": 6,
              "items": [
                {
                  "reportSize": 8,
                  "reportCount": 63
                }
              ]
            }
          ],
          "outputReports": [
            {
              "reportId": 7,
              "items": [
                {
                  "reportSize": 1,
                  "reportCount": 8
                },
                {
                  "reportSize": 8,
                  "reportCount": 1
                }
              ]
            }
          ],
          "featureReports": [],
          "children": []
        }
      ]
    }
  ],
  "descriptorStatus": "read"
}`);
  });

  it("leaves descriptorStatus out of a report of devices the webview picked", () => {
    expect(Object.keys(buildUsbReport([device()], ENV))).toEqual([
      "schema",
      "purpose",
      "createdAt",
      "mode",
      "compatibility",
      "descriptorTruncated",
      "browser",
      "devices",
    ]);
  });

  // case, devices, what is counted, expected count, truncated
  it.each<[string, UsbDeviceSource[], (built: ReturnType<typeof buildUsbReport>) => unknown, unknown, boolean]>([
    ["8 devices", Array.from({ length: 8 }, () => device()), (b) => b.devices.length, 8, false],
    ["9 devices", Array.from({ length: 9 }, () => device()), (b) => b.devices.length, 8, true],
    ["256 reports", [device([collection(reports(256))])], reportCount, 256, false],
    ["300 reports", [device([collection(reports(300))])], reportCount, 256, true],
    ["reports shared by two devices", [device([collection(reports(200))]), device([collection(reports(200))])], reportCount, 256, true],
    ["2048 items", [device([collection(reports(2, 1024))])], itemCounts, [1024, 1024], false],
    // The report that meets the empty item budget is kept with what was copied; the next ones
    // still take a report each, with no items.
    ["3000 items", [device([collection(reports(3, 1000).concat(reports(1, 5)))])], itemCounts, [1000, 1000, 48, 0], true],
    ["128 collections", [device(Array.from({ length: 128 }, () => collection()))], (b) => b.devices[0]!.collections.length, 128, false],
    ["130 collections", [device(Array.from({ length: 130 }, () => collection()))], (b) => b.devices[0]!.collections.length, 128, true],
    ["collections shared by two devices", [device(Array.from({ length: 100 }, () => collection())), device(Array.from({ length: 100 }, () => collection()))], (b) => b.devices[1]!.collections.length, 28, true],
    ["8 levels of collections", [device([nested(8)])], (b) => depthOf(b.devices[0]!.collections), 8, false],
    ["10 levels of collections", [device([nested(10)])], (b) => depthOf(b.devices[0]!.collections), 8, true],
  ])("keeps to the budgets: %s", (_, devices, count, expected, truncated) => {
    const built = buildUsbReport(devices, ENV);
    expect(count(built)).toEqual(expected);
    expect(built.descriptorTruncated).toBe(truncated);
  });

  it("names each device by its cleaned product name and its ids as four upper-case hex digits", () => {
    const built = buildUsbReport(
      [
        { ...device([], "  Board\r\nName\t\u007f "), vendorId: 0x0c45, productId: 0x0001 },
        device([], "x".repeat(200)),
        { vendorId: 0, productId: 0xffff },
      ],
      { ...ENV, userAgent: `\u0001${"a".repeat(400)}` },
    );
    expect(built.devices.map((d) => [d.productName, d.usbId, d.collections])).toEqual([
      ["BoardName", "0C45:0001", []],
      ["x".repeat(120), "2E3C:C365", []],
      ["", "0000:FFFF", []],
    ]);
    expect(built.browser.userAgent).toBe("a".repeat(300));
  });

  it("refuses an empty device list with the not-found error", () => {
    expect(() => buildUsbReport([], ENV)).toThrow(
      expect.objectContaining({
        name: "NotFoundError",
        message: "Bạn chưa chọn thiết bị. Bấm thu thập thông tin USB để thử lại.",
      }),
    );
  });

  it("stamps the time of building in UTC with milliseconds when none is given", () => {
    vi.useFakeTimers({ now: Date.UTC(2026, 11, 13, 1, 2, 3, 4) });
    try {
      expect(buildUsbReport([device()], { userAgent: "", secureContext: false }).createdAt).toBe("2026-12-13T01:02:03.004Z");
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("cleanText and hex4", () => {
  it.each<[string, number, string]>([
    ["\u0000a\u001fb\u007fc", 10, "abc"],
    ["  padded  ", 10, "padded"],
    ["abcdef", 3, "abc"],
    // Only U+007F of the second control block goes.
    ["a\u0080b", 10, "a\u0080b"],
  ])("cleanText(%j, %i) is %j", (text, limit, expected) => {
    expect(cleanText(text, limit)).toBe(expected);
  });

  it.each<[number, string]>([
    [0x2e3c, "2E3C"],
    [0x0c45, "0C45"],
    [0, "0000"],
    [0xffff, "FFFF"],
  ])("hex4(%i) is %s", (value, expected) => {
    expect(hex4(value)).toBe(expected);
  });
});
