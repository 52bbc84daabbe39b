import { describe, expect, it } from "vitest";
import type { HidDeviceEntry } from "../../device/hidTypes";
import type { CollectionNode, DeviceEntryLike } from "../adapters/shared";
import { hidCollection, hidReport, win60HeCollection, win60HeEntry } from "../testing/fakeHid";
import { isAmbiguous258aDevice, isWin60HeDevice, isWin68HeDevice, matchKeyboard } from "./deviceMatchers";

const bytes = (count: number) => [{ reportSize: 8, reportCount: count }];

function node(usagePage: number, usage: number, reports: Partial<CollectionNode> = {}): CollectionNode {
  return { usagePage, usage, inputReports: [], outputReports: [], featureReports: [], ...reports };
}

const HERO68 = node(0xff60, 0x61, {
  inputReports: [{ reportId: 9, items: bytes(63) }],
  outputReports: [{ reportId: 9, items: bytes(63) }],
});
const WIN60 = node(0xff1b, 0x91, { outputReports: [{ reportId: 1, items: bytes(63) }] });
const S75 = node(0xff13, 0x01, { featureReports: [{ reportId: 0, items: bytes(64) }] });
const featureOps = { sendFeatureReport: async () => {}, receiveFeatureReport: async () => new DataView(new ArrayBuffer(0)) };

function device(vendorId: number, productId: number, productName: string, collections: CollectionNode[], extra = {}): DeviceEntryLike {
  return { vendorId, productId, productName, collections, ...extra };
}

describe("the matchers' view of an interface", () => {
  it.each([
    ["finds a protocol's collection among child collections", device(0x372e, 0x103e, "HERO68 HE", [node(0x01, 0x06, { children: [node(0xff00, 1, { children: [HERO68] })] })]), "isHero68Device"],
    ["looks for the WIN60 HE's collection only at the top level", device(0x2e3c, 0xc365, "AULA WIN60 HE", [node(0x01, 0x06, { children: [WIN60] })]), undefined],
    ["needs feature-report send and receive for a feature-report keyboard", device(0x0c45, 0x800a, "AULA S75 Pro", [S75]), undefined],
    ["takes the same keyboard with them", device(0x0c45, 0x800a, "AULA S75 Pro", [S75], featureOps), "isS75ProDevice"],
    ["tells a Nova75 by its exact name", device(0x0c45, 0x800a, "AULA-NOVA75 ", [S75], featureOps), "isNova75Device"],
    ["does not take a Nova75 Pro for a Nova75", device(0x0c45, 0x800a, "AULA-NOVA75 PRO", [S75], featureOps), undefined],
  ])("%s", (_, entry, matcher) => {
    expect(matchKeyboard(entry)?.name).toBe(matcher);
  });

  it.each([
    ["  USB   Keyboard ", 0x010c, true],
    ["Keyboard\tGaming", 0x010c, true],
    ["USB Gaming Keyboard", 0x010c, true],
    ["USB-HID Keyboard", 0x010c, false],
    ["AULA F75", 0x010c, false],
    ["USB Keyboard", 0x0294, false],
  ])("counts %j (product %i) as ambiguous: %s", (name, productId, ambiguous) => {
    expect(isAmbiguous258aDevice(device(0x258a, productId, name, []))).toBe(ambiguous);
  });
});

// The keyboards that talk through an input and an output report of one id and one size.
describe.each([
  ["isNewStarDevice", 0x28e9, 0x32bd, "MAD 60 V2", 0xff87, 0x20, 6, 63],
  ["isNewStarDevice", 0x28e9, 0x3256, "MAD 60 V2", 0xff87, 0x20, 6, 63],
  ["isWin60SeDevice", 0x38a6, 0x291a, "WIN60 SE", 0xff00, 0x01, 0, 64],
  ["isHero68Device", 0x372e, 0x103e, "HERO68 HE", 0xff60, 0x61, 9, 63],
] as const)("%s (%i:%i)", (matcher, vendorId, productId, name, usagePage, usage, reportId, size) => {
  const input = [{ reportId, items: bytes(size) }];
  const output = [{ reportId, items: bytes(size) }];
  const accepted = (collections: CollectionNode[]) => matchKeyboard(device(vendorId, productId, name, collections))?.name;

  it("accepts a collection that declares both reports", () => {
    expect(accepted([node(usagePage, usage, { inputReports: input, outputReports: output })])).toBe(matcher);
  });

  it.each([
    ["without the input report", [node(usagePage, usage, { outputReports: output })]],
    ["without the output report", [node(usagePage, usage, { inputReports: input })]],
    ["with a shorter input report", [node(usagePage, usage, { inputReports: [{ reportId, items: bytes(size - 1) }], outputReports: output })]],
    ["with a longer output report", [node(usagePage, usage, { inputReports: input, outputReports: [{ reportId, items: bytes(size + 1) }] })]],
    ["with the output report under another id", [node(usagePage, usage, { inputReports: input, outputReports: [{ reportId: reportId + 1, items: bytes(size) }] })]],
    ["with the two reports in two collections", [node(usagePage, usage, { inputReports: input }), node(usagePage, usage, { outputReports: output })]],
    ["under another usage", [node(usagePage, usage + 1, { inputReports: input, outputReports: output })]],
    ["under another usage page", [node(usagePage + 1, usage, { inputReports: input, outputReports: output })]],
  ])("refuses an interface %s", (_, collections) => {
    expect(accepted(collections)).toBeUndefined();
  });
});

// Boards of the same maker under a supported vendor and product id that speak another protocol:
// only their product names tell them apart, and each excluded word must keep them out alone.
describe("names that keep another board out", () => {
  const K1 = node(0xff00, 0x01, { featureReports: [{ reportId: 6, items: bytes(519) }] });
  const f75 = (name: string) => device(0x258a, 0x010c, name, [K1], featureOps);
  const s75 = (name: string) => device(0x0c45, 0x800a, name, [S75], featureOps);
  const k1 = (name: string) => device(0x258a, 0x0294, name, [K1], featureOps);

  it.each([
    ["AULA F75", f75("AULA F75"), "isF75Device"],
    ["an F75 whose name holds an excluded word only inside another word", f75("AULA F75 Prototype"), "isF75Device"],
    ["AULA F75 Pro", f75("AULA F75 Pro"), undefined],
    ["aula f75 pro, in lower case", f75("aula f75 pro"), undefined],
    ["AULA F75 HE", f75("AULA F75 HE"), undefined],
    ["AULA F75-HE", f75("AULA F75-HE"), undefined],
    ["AULA F75 Max", f75("AULA F75 Max"), undefined],
    ["AULA S75 Pro", s75("AULA S75 Pro"), "isS75ProDevice"],
    ["an S75 Pro whose name holds an excluded word only inside another word", s75("AULA S75 Pro Theme"), "isS75ProDevice"],
    ["AULA S75 Pro HE", s75("AULA S75 Pro HE"), undefined],
    ["AULA S75 PRO HE, in upper case", s75("AULA S75 PRO HE"), undefined],
    ["AULA S75 Pro Ultra", s75("AULA S75 Pro Ultra"), undefined],
    ["AULA S75 Pro Max", s75("AULA S75 Pro Max"), undefined],
    ["GravaStar Mercury K1", k1("GravaStar Mercury K1"), "isK1Device"],
    ["GravaStar Mercury K1 JP", k1("GravaStar Mercury K1 JP"), undefined],
    ["GravaStar Mercury-K1 (jp)", k1("GravaStar Mercury-K1 (jp)"), undefined],
    ["GravaStar Mercury K1 DE", k1("GravaStar Mercury K1 DE"), undefined],
    ["GravaStar K1 Pro", k1("GravaStar K1 Pro"), undefined],
    ["GravaStar K1 Lite", k1("GravaStar K1 Lite"), undefined],
  ])("%s", (_, entry, matcher) => {
    expect(matchKeyboard(entry)?.name).toBe(matcher);
  });
});

const win60Collection = win60HeCollection;
const entry = win60HeEntry;

describe("WIN60 HE device matchers", () => {
  it.each([
    ["AULA WIN60 HE", entry(), true, false],
    ["AULA WIN68 HE", entry({ productName: "AULA WIN68 HE" }), true, true],
    ["WIN68HE", entry({ productName: "WIN68HE" }), true, true],
    ["another WIN68 board", entry({ productName: "AULA WIN68 HE Pro" }), false, false],
    ["WIN68 alone", entry({ productName: "WIN68" }), false, false],
    ["SI2828 HE ARGB", entry({ productName: "SI2828 HE ARGB" }), true, true],
    ["SI2828KZ HE-ARGB", entry({ productName: "si2828kz he-argb" }), true, true],
    ["a nameless interface", entry({ productName: "" }), true, false],
    ["another product id", entry({ productId: 0xc366 }), false, false],
    ["another vendor id", entry({ vendorId: 0x2e3d }), false, false],
    ["another usage", entry({ collections: [hidCollection(0xff1b, 0x0092, { outputReports: [hidReport(1, 63)] })] }), false, false],
    ["no output report 1", entry({ collections: [hidCollection(0xff1b, 0x0091, { outputReports: [hidReport(2, 63)], inputReports: [hidReport(1, 63)] })] }), false, false],
    [
      "the interface only as a child collection",
      entry({ collections: [{ ...hidCollection(0x0001, 0x0006, {}), children: [win60Collection] } as HidDeviceEntry["collections"][number]] }),
      false,
      false,
    ],
  ])("%s", (_name, candidate, win60, win68) => {
    expect(isWin60HeDevice(candidate)).toBe(win60);
    expect(isWin68HeDevice(candidate)).toBe(win68);
  });
});
