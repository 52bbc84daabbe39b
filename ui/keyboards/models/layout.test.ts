import { describe, expect, it } from "vitest";
import { orderedKeyRows } from "./layout";

// Boards whose key ids come from their key order: a key order that does not name every key once
// must stop the model from loading, not shift ids onto the wrong keys.
describe("orderedKeyRows", () => {
  const rows = [
    [0, [["Esc"], ["F1", { x: 2 }]]],
    [1, [["A", { w: 1.5 }]]],
  ] as const;

  it("gives the n-th key slot n and the n-th id, row after row", () => {
    expect(orderedKeyRows([7, 3, 9], rows)).toEqual([
      { id: 7, label: "Esc", x: 0, y: 0, width: 1, slot: 0 },
      { id: 3, label: "F1", x: 2, y: 0, width: 1, slot: 1 },
      { id: 9, label: "A", x: 0, y: 1, width: 1.5, slot: 2 },
    ]);
  });

  it.each([
    ["too few ids", [7, 3], "the key order has no id for key 2"],
    ["too many ids", [7, 3, 9, 4], "3 keys for a key order of 4 ids"],
  ])("refuses %s", (_, order, message) => {
    expect(() => orderedKeyRows(order, rows)).toThrow(message);
  });
});
