import { describe, expect, it } from "vitest";
import { foldSearchText, matchesSearch } from "./search";

describe("foldSearchText", () => {
  it.each([
    ["Nhịp tim ECG", "nhip tim ecg"],
    ["Đèn đỏ", "den do"],
    ["XOẮN ỐC", "xoan oc"],
    ["Thủy triều đại dương", "thuy trieu dai duong"],
    ["Cổng không gian", "cong khong gian"],
    // Precomposed and decomposed forms fold alike.
    ["Me\u0300o", "meo"],
    ["Mèo", "meo"],
  ])("%j folds to %j", (text, folded) => {
    expect(foldSearchText(text)).toBe(folded);
  });
});

describe("matchesSearch", () => {
  const items = [
    { filename: "AULA_S75_PRO_16_Heartbeat_ECG_V4.gif", title: "Nhịp tim ECG", description: "Nhịp đập đỏ.", tags: ["S75 Pro"] },
    { filename: "HERO68_HE_HeartBeat_ECG.gif", title: "Nhịp tim ECG", description: "", tags: ["HERO68 HE"] },
    { filename: "cau-vong.gif", title: "Cầu vồng", description: "Dải màu đi qua bàn phím.", tags: ["đa sắc"] },
  ];
  const names = (query: string) => matchesSearch(items, query).map((item) => item.filename);

  it.each<[string, string[]]>([
    ["", items.map((item) => item.filename)],
    ["   ", items.map((item) => item.filename)],
    ["nhip tim", ["AULA_S75_PRO_16_Heartbeat_ECG_V4.gif", "HERO68_HE_HeartBeat_ECG.gif"]],
    ["ecg s75", ["AULA_S75_PRO_16_Heartbeat_ECG_V4.gif"]],
    ["  ECG \t  hero68 ", ["HERO68_HE_HeartBeat_ECG.gif"]],
    ["ĐA SẮC", ["cau-vong.gif"]],
    ["Đập", ["AULA_S75_PRO_16_Heartbeat_ECG_V4.gif"]],
    ["ban phim", ["cau-vong.gif"]],
    ["cau-vong.gif", ["cau-vong.gif"]],
    // Terms are matched in the joined text, so a term cannot span two fields.
    ["ecgnhip", []],
  ])("query %j", (query, expected) => {
    expect(names(query)).toEqual(expected);
  });
});
