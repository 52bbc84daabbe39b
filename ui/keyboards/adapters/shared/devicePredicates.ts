// The pieces the device matchers are made of: name forms, whole-word tests and the search for a
// collection that declares the reports a protocol needs.
import { reportBits, type HidCollection, type HidReport } from "../../../device/hidTypes";

// A collection as some hosts report it, with its child collections.
export interface CollectionNode extends HidCollection {
  readonly children?: readonly CollectionNode[];
}

// What the matchers look at: a listed entry or a facade device.
export interface DeviceEntryLike {
  readonly productName: string;
  readonly vendorId: number;
  readonly productId: number;
  readonly collections: readonly CollectionNode[];
  readonly sendFeatureReport?: unknown;
  readonly receiveFeatureReport?: unknown;
}

export type ReportKind = "input" | "output" | "feature";

export interface ReportRequirement {
  kind: ReportKind;
  reportId: number;
  // Total of reportSize x reportCount over the report's items; absent: any size.
  bits?: number;
  // A report declared without any item also passes (its size is not known).
  allowNoItems?: boolean;
}

export interface CollectionRequirement {
  usagePage: number;
  // Absent: any usage.
  usage?: number;
  // Every one must be declared by the same collection.
  reports: readonly ReportRequirement[];
  // Search child collections too, depth-first (default); false looks at the top level only.
  deep?: boolean;
}

// Trimmed, every run of white space one blank, lower-cased.
export function spacedName(name: string): string {
  return name.trim().replace(/\s+/g, " ").toLowerCase();
}

// Only the ASCII letters and digits, case kept.
export function squeezedName(name: string): string {
  return name.replace(/[^A-Za-z0-9]/g, "");
}

// A pattern that must stand as a whole word: no letter, digit or underscore right before or
// after it. Case is ignored.
export function wordPattern(source: string): RegExp {
  return new RegExp(`(?<![\\p{L}\\p{N}_])(?:${source})(?![\\p{L}\\p{N}_])`, "iu");
}

export function hasWholeWord(text: string, word: string): boolean {
  return wordPattern(word.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")).test(text);
}

// The product name, or "" for an entry that carries none.
export function nameOf(entry: Pick<DeviceEntryLike, "productName">): string {
  return typeof entry.productName === "string" ? entry.productName : "";
}

export function hasIds(entry: Pick<DeviceEntryLike, "vendorId" | "productId">, vendorId: number, productId: number): boolean {
  return entry.vendorId === vendorId && entry.productId === productId;
}

export function offersFeatureReports(entry: DeviceEntryLike): boolean {
  return typeof entry.sendFeatureReport === "function" && typeof entry.receiveFeatureReport === "function";
}

function reportsOf(collection: HidCollection, kind: ReportKind): readonly HidReport[] {
  const reports =
    kind === "input" ? collection.inputReports : kind === "output" ? collection.outputReports : collection.featureReports;
  return Array.isArray(reports) ? reports : [];
}

export function declaresReport(collection: HidCollection, requirement: ReportRequirement): boolean {
  return reportsOf(collection, requirement.kind).some((report) => {
    if (report.reportId !== requirement.reportId) return false;
    if (requirement.bits === undefined) return true;
    const items = Array.isArray(report.items) ? report.items : [];
    if (items.length === 0) return requirement.allowNoItems === true;
    return reportBits({ reportId: report.reportId, items }) === requirement.bits;
  });
}

// A requirement, or any test of one collection.
export type CollectionTest = CollectionRequirement | ((collection: CollectionNode) => boolean);

function fits(collection: CollectionNode, requirement: CollectionRequirement): boolean {
  return (
    collection.usagePage === requirement.usagePage &&
    (requirement.usage === undefined || collection.usage === requirement.usage) &&
    requirement.reports.every((report) => declaresReport(collection, report))
  );
}

// The first collection that passes, the child collections searched depth-first after their
// parent (unless a requirement says `deep: false`).
export function findCollection(
  collections: readonly CollectionNode[] | undefined,
  test: CollectionTest,
): CollectionNode | undefined {
  if (!Array.isArray(collections)) return undefined;
  const passes = typeof test === "function" ? test : (collection: CollectionNode) => fits(collection, test);
  const deep = typeof test === "function" || test.deep !== false;
  for (const collection of collections) {
    if (!collection || typeof collection !== "object") continue;
    if (passes(collection)) return collection;
    if (deep) {
      const child = findCollection(collection.children, test);
      if (child) return child;
    }
  }
  return undefined;
}

export function hasCollection(entry: Pick<DeviceEntryLike, "collections">, test: CollectionTest): boolean {
  return findCollection(entry.collections, test) !== undefined;
}
