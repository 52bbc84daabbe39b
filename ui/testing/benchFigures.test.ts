// @vitest-environment node
// The benches' figures: what a command puts on the wire, and a figure of nothing measured failing
// instead of passing.
import { describe, expect, it } from "vitest";
import { mean, measured, median, reportsOfCall, resultLine, stallsWhileShown } from "./benchFigures.mjs";

const frameReport = (index: number) => [0x0f, 0x00, 0x00, index, 54, ...new Array<number>(58).fill(0xab)];

describe("the reports a command puts on the wire", () => {
  it.each([
    ["a lone output report", "hid_write", { session: 1, reportId: 1, data: [0x01, 0x00, 0x02] }, ["01010002"]],
    ["a lone feature report", "hid_write_feature", { session: 1, reportId: 0, data: [0x04, 0x02] }, ["000402"]],
    [
      "a paced frame: each of its reports, in order",
      "hid_write_paced",
      { session: 1, reportId: 1, feature: false, reports: [[0x0f, 0x00, 0x00, 0x00], [0x0f, 0x00, 0x00, 0x07]], waits: [2, 2] },
      ["010f000000", "010f000007"],
    ],
    ["a read", "hid_read_feature", { session: 1, reportId: 6 }, []],
    ["an open", "hid_open", { id: "x" }, []],
    ["a write without a report id", "hid_write", { session: 1, data: [1] }, []],
  ])("%s", (_case, command, args, reports) => {
    expect(reportsOfCall(command, args)).toEqual(reports);
  });

  it("a WIN60 HE frame sent as one paced call shows its eight packets, the last one closing the frame", () => {
    const reports = reportsOfCall("hid_write_paced", {
      reportId: 1,
      feature: false,
      reports: Array.from({ length: 8 }, (_, index) => frameReport(index)),
      waits: new Array<number>(8).fill(2),
    });
    expect(reports).toHaveLength(8);
    expect(reports.filter((report) => /^010f000007/.test(report))).toHaveLength(1);
    expect(reports.at(-1)).toMatch(/^010f000007/);
  });

  it("a Nova75 block: its eight 64-byte pieces as report 0", () => {
    const data = Array.from({ length: 512 }, (_, at) => at >> 6);
    const reports = reportsOfCall("hid_write_nova_frame", { session: 1, data });
    expect(reports).toHaveLength(8);
    expect(reports[0]).toBe(`00${"00".repeat(64)}`);
    expect(reports[7]).toBe(`00${"07".repeat(64)}`);
  });
});

describe("a figure of nothing measured fails", () => {
  it.each([
    ["NaN", Number.NaN],
    ["Infinity", Infinity],
    ["-Infinity", -Infinity],
  ])("%s", (_case, value) => {
    expect(() => measured(value, "frame time")).toThrow(/^frame time: nothing was measured/);
    expect(() => resultLine("stream-families-floor", value, "<=", 1.5)).toThrow(
      /^RESULT stream-families-floor: nothing was measured/,
    );
  });

  it("the mean or median of no sample fails, where it would read 0 or NaN", () => {
    expect(() => mean([], "sending")).toThrow(/^sending: nothing was measured \(no sample\)/);
    expect(() => median([], "frame call")).toThrow(/^frame call: nothing was measured \(no sample\)/);
  });

  it("figures of samples, and the result line", () => {
    expect(mean([1, 2, 6], "x")).toBe(3);
    expect(median([5, 1, 3], "x")).toBe(3);
    expect(median([4, 1, 3, 2], "x")).toBe(2.5);
    expect(resultLine("stream-win60he", 0.99512, ">=", 0.99)).toBe("RESULT stream-win60he 0.995 goal >= 0.99");
    expect(resultLine("decode-stall", 0.06, "<=", 1, 2)).toBe("RESULT decode-stall 0.06 goal <= 1");
  });
});

describe("the page's stalls while the window is shown", () => {
  const playAt = 1_000;
  const hiddenAt = 21_000;
  it.each([
    ["a stall after play, in ms from the press", [{ at: 5_000, ms: 180 }], [{ at: 4_000, ms: 180 }]],
    ["gaps before play and short gaps are not stalls", [{ at: 400, ms: 300 }, { at: 2_000, ms: 60 }], []],
    // A hidden page's timers fire about once a second: the last firing just before the hiding and
    // the next one a second later are the hiding, not the page held up.
    ["the once-a-second firing after hiding", [{ at: 20_995, ms: 977 }], []],
    ["a stall running into the hiding counts up to it", [{ at: 20_700, ms: 1_250 }], [{ at: 19_700, ms: 300 }]],
    ["nothing after the hiding", [{ at: 21_500, ms: 1_000 }], []],
  ])("%s", (_case, stalls, shown) => {
    expect(stallsWhileShown(stalls, playAt, hiddenAt)).toEqual(shown);
  });

  it("counts every stall after play while the window was never hidden", () => {
    expect(stallsWhileShown([{ at: 30_000, ms: 977 }], playAt)).toEqual([{ at: 29_000, ms: 977 }]);
  });
});
