import { describe, expect, it } from "vitest";
import { hidCollection, hidReport } from "../../testing/fakeHid";
import {
  findCollection,
  hasWholeWord,
  spacedName,
  squeezedName,
  type CollectionNode,
  type CollectionRequirement,
} from "./devicePredicates";

describe("name forms", () => {
  it.each([
    ["  AULA\tS75   Pro \n", "aula s75 pro", "AULAS75Pro"],
    ["GravaStar Mercury-K1 (JP)", "gravastar mercury-k1 (jp)", "GravaStarMercuryK1JP"],
    ["Ключ K1", "ключ k1", "K1"],
  ])("%j", (name, spaced, squeezed) => {
    expect(spacedName(name)).toBe(spaced);
    expect(squeezedName(name)).toBe(squeezed);
  });

  it.each([
    ["aula f75", "F75", true],
    ["aula f75-max", "max", true],
    ["f75_max", "max", false],
    ["aula f75max", "f75", false],
    ["s75 pro", "pro", true],
    ["prolific", "pro", false],
    ["hé", "h", false],
  ])("%j contains the whole word %j: %s", (text, word, expected) => {
    expect(hasWholeWord(text, word)).toBe(expected);
  });
});

describe("findCollection", () => {
  const vendor = hidCollection(0xff00, 0x0001, {
    inputReports: [hidReport(0, 64)],
    outputReports: [hidReport(0, 64)],
    featureReports: [{ reportId: 6, items: [] }],
  });
  const tree: CollectionNode[] = [{ ...hidCollection(0x0001, 0x0006, {}), children: [vendor] }];
  const both: CollectionRequirement = {
    usagePage: 0xff00,
    usage: 0x0001,
    reports: [
      { kind: "input", reportId: 0, bits: 512 },
      { kind: "output", reportId: 0, bits: 512 },
    ],
  };

  it.each<[string, CollectionRequirement, boolean]>([
    ["a child collection, searched by default", both, true],
    ["the top level only", { ...both, deep: false }, false],
    ["another usage", { ...both, usage: 0x0002 }, false],
    ["any usage", { usagePage: 0xff00, reports: [] }, true],
    ["another size", { ...both, reports: [{ kind: "input", reportId: 0, bits: 504 }] }, false],
    ["any size", { ...both, reports: [{ kind: "output", reportId: 0 }] }, true],
    ["a report of another kind", { ...both, reports: [{ kind: "feature", reportId: 0, bits: 512 }] }, false],
    ["a report without items, sized", { ...both, reports: [{ kind: "feature", reportId: 6, bits: 4152 }] }, false],
    [
      "a report without items, allowed",
      { ...both, reports: [{ kind: "feature", reportId: 6, bits: 4152, allowNoItems: true }] },
      true,
    ],
  ])("%s", (_name, requirement, found) => {
    expect(findCollection(tree, requirement)).toBe(found ? vendor : undefined);
  });

  it("takes a test function and survives a missing list", () => {
    expect(findCollection(tree, (collection) => collection.usagePage === 0xff00)).toBe(vendor);
    expect(findCollection(undefined, () => true)).toBeUndefined();
  });
});
