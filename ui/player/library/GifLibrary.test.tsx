import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { localeStore } from "../../i18n";
import { NOVA75_MODEL, S75_PRO_MODEL, WIN60_MODEL } from "../../keyboards/models";
import { deferred } from "../../testing/deferred";
import { GifLibrary } from "./GifLibrary";
import { FakeIntersectionObserver } from "./testing/visibility";
import { loadThumbnail } from "./thumbnailLoader";

vi.mock("./thumbnailLoader", async (importOriginal) => ({
  ...(await importOriginal<typeof import("./thumbnailLoader")>()),
  loadThumbnail: vi.fn(() => new Promise(() => {})),
}));

const entry = (filename: string, title: string, models: string[] | undefined, extra: Record<string, unknown> = {}) => ({
  filename,
  title,
  description: `Mô tả ${title}`,
  tags: ["neon"],
  width: 900,
  height: 300,
  bytes: 1000 + filename.length,
  ...(models ? { models } : {}),
  ...extra,
});
const CATALOG = {
  version: 1,
  items: [
    entry("AULA_S75_PRO_16_Heartbeat_ECG_V4.gif", "Nhịp tim ECG", ["aula-s75-pro"]),
    entry("WIN60_HE_16_Heartbeat_ECG_V4.gif", "Nhịp tim ECG", ["win60he", "win60-se"]),
    entry("cau-vong.gif", "Cầu vồng", undefined, { description: "", width: 150, height: 50 }),
    entry("xoan-oc-trai-tim.gif", "Xoắn ốc trái tim", ["mad60-he"]),
  ],
};

const fetchMock = vi.fn<typeof fetch>();
const json = (value: unknown, status = 200) => new Response(JSON.stringify(value), { status });

beforeEach(() => {
  vi.stubGlobal("IntersectionObserver", FakeIntersectionObserver);
  vi.stubGlobal("fetch", fetchMock);
});
afterEach(() => {
  cleanup();
  fetchMock.mockReset();
  localeStore.current = undefined;
  vi.unstubAllGlobals();
});

/** Waits until the panel has finished loading the catalogue. */
const loaded = () => waitFor(() => expect(document.querySelector(".animate-spin")).toBeNull());

async function show(props: Partial<Parameters<typeof GifLibrary>[0]> = {}, settled = true) {
  const onSelect = vi.fn();
  const view = render(
    <GifLibrary keyboard={WIN60_MODEL} disabled={false} onSelect={onSelect} {...props}>
      <p>personal library</p>
    </GifLibrary>,
  );
  if (settled) await loaded();
  return { ...view, onSelect };
}
// Items the search leaves out stay in the grid, hidden.
const items = () => screen.queryAllByTestId("gif-item").filter((item) => !item.hidden);

describe("GifLibrary", () => {
  it("fetches the catalogue uncached and offers the model's family its GIFs, in catalogue order", async () => {
    fetchMock.mockResolvedValue(json(CATALOG));
    const { onSelect } = await show({ selectedKey: "file:cau-vong.gif:1012:0" });
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(fetchMock.mock.calls[0]![0]).toBe("/keyboard-config/gifs/catalog.json");
    expect(fetchMock.mock.calls[0]![1]).toMatchObject({ cache: "no-store" });
    expect(fetchMock.mock.calls[0]![1]!.signal).toBeInstanceOf(AbortSignal);

    const section = screen.getByRole("region", { name: "Thư viện GIF" });
    expect(within(section).getByText("3 / 3 GIF")).toBeTruthy();
    expect(within(screen.getByRole("group", { name: "Danh sách GIF mặc định" })).getAllByTestId("gif-item")).toHaveLength(3);
    expect(items().map((item) => item.dataset.filename)).toEqual([
      "WIN60_HE_16_Heartbeat_ECG_V4.gif",
      "cau-vong.gif",
      "xoan-oc-trai-tim.gif",
    ]);
    const [ecg, rainbow] = items() as [HTMLButtonElement, HTMLButtonElement];
    expect(ecg.getAttribute("aria-label")).toBe("Chọn GIF Nhịp tim ECG");
    expect(ecg.title).toBe("Mô tả Nhịp tim ECG");
    expect(rainbow.title).toBe("150 × 50 px");
    expect(items().map((item) => item.getAttribute("aria-pressed"))).toEqual(["false", "true", "false"]);
    expect(within(rainbow).getByRole("img", { name: "Xem trước Cầu vồng" })).toBeTruthy();

    fireEvent.click(ecg);
    expect(onSelect).toHaveBeenCalledWith(expect.objectContaining({ filename: "WIN60_HE_16_Heartbeat_ECG_V4.gif", models: ["win60he", "win60-se"] }));
    expect(screen.getByText("personal library")).toBeTruthy();
  });

  it("searches without accents and counts what is shown", async () => {
    fetchMock.mockResolvedValue(json(CATALOG));
    await show();
    const search = screen.getByLabelText("Tìm GIF") as HTMLInputElement;
    expect(search.id).toBe("gif-library-search");
    expect(search.type).toBe("search");
    expect(search.placeholder).toBe("Tìm GIF…");

    fireEvent.change(search, { target: { value: "XOAN OC" } });
    expect(items().map((item) => item.dataset.filename)).toEqual(["xoan-oc-trai-tim.gif"]);
    expect(screen.getByText("1 / 3 GIF")).toBeTruthy();

    fireEvent.change(search, { target: { value: "aurora" } });
    expect(items()).toHaveLength(0);
    expect(screen.getByRole("status").textContent).toBe("Không tìm thấy GIF phù hợp. Thử tên hoặc từ khóa khác.");
  });

  it("keeps the thumbnails of items a search hides and shows again", async () => {
    fetchMock.mockResolvedValue(json(CATALOG));
    const load = vi.mocked(loadThumbnail);
    load.mockClear();
    await show();
    // The thumbnails watch for being seen once their effects have run, which may come after the
    // items are on the page.
    await waitFor(() => expect(FakeIntersectionObserver.watching()).toBe(3));
    FakeIntersectionObserver.showAll();
    expect(load).toHaveBeenCalledTimes(3);
    const search = screen.getByLabelText("Tìm GIF");
    fireEvent.change(search, { target: { value: "aurora" } });
    expect(items()).toHaveLength(0);
    fireEvent.change(search, { target: { value: "" } });
    expect(items()).toHaveLength(3);
    FakeIntersectionObserver.showAll();
    expect(load).toHaveBeenCalledTimes(3);
    expect(load.mock.calls.map(([, signal]) => signal.aborted)).toEqual([false, false, false]);
  });

  it("disables every item while disabled", async () => {
    fetchMock.mockResolvedValue(json(CATALOG));
    await show({ disabled: true, keyboard: S75_PRO_MODEL });
    expect(items().map((item) => (item as HTMLButtonElement).disabled)).toEqual([true]);
  });

  it("tells a model without GIFs where its reference layout is, in English too", async () => {
    localeStore.current = "en";
    fetchMock.mockResolvedValue(json(CATALOG));
    await show({ keyboard: NOVA75_MODEL });
    expect(screen.getByRole("status").textContent).toBe(
      `No GIFs available for ${NOVA75_MODEL.name}. Choose a GIF from your computer or create one using the reference layout.`,
    );
    const link = screen.getByRole("link", { name: `Download PNG layout ${NOVA75_MODEL.name}` });
    expect(link.getAttribute("href")).toBe(NOVA75_MODEL.reference.png);
    expect(link.hasAttribute("download")).toBe(true);
    expect(screen.getByText("0 / 0 GIF")).toBeTruthy();
  });

  it("shows the loading state while the catalogue is on its way", async () => {
    const response = deferred<Response>();
    fetchMock.mockReturnValue(response.promise);
    await show({}, false);
    expect(screen.getByRole("status").textContent).toBe("Đang tải thư viện…");
    expect(screen.getByText("Đang tải…")).toBeTruthy();
    expect(items()).toHaveLength(0);
    response.resolve(json(CATALOG));
    await loaded();
    expect(items()).toHaveLength(3);
  });

  it.each<[string, () => Response, string]>([
    ["a failed fetch", () => json({}, 500), "Chưa tải được thư viện GIF. Bạn thử lại nhé."],
    ["version 2", () => json({ ...CATALOG, version: 2 }), "Danh sách GIF không hợp lệ."],
    ["one bad item", () => json({ version: 1, items: [...CATALOG.items, entry(".x.gif", "x", undefined)] }), "Danh sách chứa GIF không hợp lệ."],
    ["a duplicate model", () => json({ version: 1, items: [entry("a.gif", "a", ["win60he", "win60he"])] }), "Mẫu bàn phím của GIF không hợp lệ."],
  ])("after %s shows the error with a retry that loads again", async (_case, failing, text) => {
    fetchMock.mockResolvedValueOnce(failing()).mockResolvedValueOnce(json(CATALOG));
    await show();
    expect(screen.getByRole("alert").textContent).toContain(text);
    expect(items()).toHaveLength(0);
    expect(screen.getByText("personal library")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Thử tải lại" }));
    await loaded();
    expect(fetchMock).toHaveBeenCalledTimes(2);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(items()).toHaveLength(3);
  });

  it("cancels the fetch when the panel goes away, and a late answer changes nothing", async () => {
    const response = deferred<Response>();
    fetchMock.mockReturnValue(response.promise);
    const { unmount } = await show({}, false);
    const signal = fetchMock.mock.calls[0]![1]!.signal!;
    unmount();
    expect(signal.aborted).toBe(true);
    await act(async () => response.resolve(json(CATALOG)));
  });
});
