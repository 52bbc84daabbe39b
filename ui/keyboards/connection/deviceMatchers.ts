// Which supported keyboard a chosen interface is. Each matcher looks at the entry the facade
// gives: ids, product name, the reports its collections declare, and the device's operations.
import {
  hasCollection,
  hasIds,
  hasWholeWord,
  nameOf,
  offersFeatureReports,
  spacedName,
  squeezedName,
  wordPattern,
  type DeviceEntryLike,
  type ReportRequirement,
} from "../adapters/shared";
import { K1_NAMES, NOVA75_NAMES, OTHER_K1_NAMES, WIN68_NAMES } from "../keyboardFacts";
import {
  F75_DEVICE,
  HERO68_DEVICE,
  K1_DEVICE,
  MAD60_DEVICE,
  MAD60_RGB_DEVICE,
  MAD60_V2_DEVICE,
  NEWSTAR_3256_DEVICE,
  NEWSTAR_DEVICE,
  S75_PRO_DEVICE,
  WIN60_HE_DEVICE,
  WIN60_SE_DEVICE,
  type KeyboardInterface,
} from "./deviceFilters";

// Product names that several makers' boards report; they say nothing about the model.
const GENERIC_NAMES = new Set(["keyboard gaming", "gaming keyboard", "usb keyboard", "usb gaming keyboard"]);
const S75_GENERIC_NAMES = new Set([...GENERIC_NAMES, "usb-hid keyboard"]);
// Every name a WIN68 HE goes by.
const WIN68_HE_NAMES = new Set([...WIN68_NAMES, "si2828heargb", "si2828kzheargb"]);

// The output report the WIN60 HE's protocol speaks on.
export const WIN60_HE_REPORT_ID = 1;

const K1_BODY_BITS = 519 * 8;
// "s75", any run of blanks, underscores or hyphens, "pro", standing as one word.
const S75_PRO_NAME = wordPattern(String.raw`s75[\s_-]*pro`);

// An input report and an output report with the same id, each with items totalling `bits`.
function inputAndOutputReports(reportId: number, bits: number): ReportRequirement[] {
  return [
    { kind: "input", reportId, bits },
    { kind: "output", reportId, bits },
  ];
}

// The entry has the interface's ids and a collection of its usage page and usage that declares
// the reports; child collections are searched unless `deep` is false.
function onInterface(
  entry: DeviceEntryLike,
  device: KeyboardInterface,
  reports: readonly ReportRequirement[],
  deep?: boolean,
): boolean {
  return (
    hasIds(entry, device.vendorId, device.productId) &&
    hasCollection(entry, {
      usagePage: device.usagePage,
      ...(device.usage === undefined ? {} : { usage: device.usage }),
      reports,
      ...(deep === undefined ? {} : { deep }),
    })
  );
}

export function isS75Interface(entry: DeviceEntryLike): boolean {
  return offersFeatureReports(entry) && onInterface(entry, S75_PRO_DEVICE, [{ kind: "feature", reportId: 0, bits: 512 }]);
}

export function isNova75Device(entry: DeviceEntryLike): boolean {
  const name = nameOf(entry).trim().toUpperCase();
  return NOVA75_NAMES.some((nova) => nova.toUpperCase() === name) && isS75Interface(entry);
}

export function isNewStarDevice(entry: DeviceEntryLike): boolean {
  return [NEWSTAR_DEVICE, NEWSTAR_3256_DEVICE].some((device) => onInterface(entry, device, inputAndOutputReports(6, 504)));
}

// Lower-cased, only a-z and 0-9 left.
function win60Name(entry: Pick<DeviceEntryLike, "productName">): string {
  return squeezedName(nameOf(entry).toLowerCase());
}

export function isWin60HeDevice(entry: DeviceEntryLike): boolean {
  const name = win60Name(entry);
  // Other WIN68 boards share the id but not the protocol.
  if (name.includes("win68") && !WIN68_NAMES.includes(name)) return false;
  return onInterface(entry, WIN60_HE_DEVICE, [{ kind: "output", reportId: WIN60_HE_REPORT_ID }], false);
}

export function isWin68HeDevice(entry: DeviceEntryLike): boolean {
  return isWin60HeDevice(entry) && WIN68_HE_NAMES.has(win60Name(entry));
}

export function isWin60SeDevice(entry: DeviceEntryLike): boolean {
  return onInterface(entry, WIN60_SE_DEVICE, inputAndOutputReports(0, 512));
}

export function isF75Device(entry: DeviceEntryLike): boolean {
  const name = spacedName(nameOf(entry));
  return (
    (hasWholeWord(name, "F75") || GENERIC_NAMES.has(name)) &&
    !["MAX", "PRO", "HE"].some((word) => hasWholeWord(name, word)) &&
    offersFeatureReports(entry) &&
    onInterface(entry, F75_DEVICE, [{ kind: "feature", reportId: 6, bits: K1_BODY_BITS, allowNoItems: true }])
  );
}

export function isS75ProDevice(entry: DeviceEntryLike): boolean {
  const name = spacedName(nameOf(entry));
  return (
    (S75_PRO_NAME.test(name) || S75_GENERIC_NAMES.has(name)) &&
    !["max", "he", "ultra"].some((word) => hasWholeWord(name, word)) &&
    isS75Interface(entry)
  );
}

export function isMad60Device(entry: DeviceEntryLike, device: KeyboardInterface): boolean {
  return onInterface(entry, device, [{ kind: "output", reportId: 0, bits: 256 }]);
}

export function isMad60OriginalDevice(entry: DeviceEntryLike): boolean {
  return isMad60Device(entry, MAD60_DEVICE) || isMad60Device(entry, MAD60_RGB_DEVICE);
}

export function isMad60V2Device(entry: DeviceEntryLike): boolean {
  return isMad60Device(entry, MAD60_V2_DEVICE);
}

export function isHero68Device(entry: DeviceEntryLike): boolean {
  return onInterface(entry, HERO68_DEVICE, inputAndOutputReports(9, 504));
}

export function hasK1Interface(entry: DeviceEntryLike): boolean {
  return (
    entry.vendorId === K1_DEVICE.vendorId &&
    offersFeatureReports(entry) &&
    hasCollection(entry, { usagePage: K1_DEVICE.usagePage, reports: [{ kind: "feature", reportId: 6, bits: K1_BODY_BITS }] })
  );
}

// A 258A:010C interface under a generic name: an F75, or a K1 that borrows the F75's id.
export function isAmbiguous258aDevice(entry: DeviceEntryLike): boolean {
  return hasIds(entry, F75_DEVICE.vendorId, F75_DEVICE.productId) && GENERIC_NAMES.has(spacedName(nameOf(entry)));
}

export function isK1Device(entry: DeviceEntryLike): boolean {
  if (!hasK1Interface(entry) || (entry.productId !== F75_DEVICE.productId && entry.productId !== K1_DEVICE.productId)) {
    return false;
  }
  const name = squeezedName(nameOf(entry)).toLowerCase();
  // The Pro, Lite and regional boards speak another protocol.
  if (OTHER_K1_NAMES.some((edition) => name.includes(edition))) return false;
  return entry.productId === K1_DEVICE.productId || isAmbiguous258aDevice(entry) || K1_NAMES.includes(name);
}

export interface DeviceMatcher {
  readonly name: string;
  readonly accepts: (entry: DeviceEntryLike) => boolean;
}

// In the order they are tried.
export const DEVICE_MATCHERS: readonly DeviceMatcher[] = Object.freeze([
  { name: "isNova75Device", accepts: isNova75Device },
  { name: "isNewStarDevice", accepts: isNewStarDevice },
  { name: "isWin60HeDevice", accepts: isWin60HeDevice },
  { name: "isWin60SeDevice", accepts: isWin60SeDevice },
  { name: "isF75Device", accepts: isF75Device },
  { name: "isS75ProDevice", accepts: isS75ProDevice },
  { name: "isMad60OriginalDevice", accepts: isMad60OriginalDevice },
  { name: "isMad60V2Device", accepts: isMad60V2Device },
  { name: "isHero68Device", accepts: isHero68Device },
  { name: "isK1Device", accepts: isK1Device },
]);

// The first matcher that accepts the entry, or none.
export function matchKeyboard(entry: DeviceEntryLike): DeviceMatcher | undefined {
  return DEVICE_MATCHERS.find((matcher) => matcher.accepts(entry));
}
