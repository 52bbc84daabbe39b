import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { localeStore } from "../../i18n";
import { toast } from "../../kit";
import { PersonalGifLibrary } from "./PersonalGifLibrary";
import { runPersonalTransaction, type PersonalGif } from "./personalStore";
import { useFreshIndexedDb } from "./testing/personalDb";
import { FakeIntersectionObserver } from "./testing/visibility";
import { loadThumbnail } from "./thumbnailLoader";

vi.mock("./thumbnailLoader", async (importOriginal) => ({
  ...(await importOriginal<typeof import("./thumbnailLoader")>()),
  loadThumbnail: vi.fn(() => new Promise(() => {})),
}));
vi.mock("../../kit", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../kit")>()),
  toast: { success: vi.fn(), error: vi.fn(), information: vi.fn() },
}));

const record = (id: string, title: string, createdAt: number, picked = `${id}.gif`): PersonalGif => ({
  id,
  title,
  file: new File(["GIF89a-bytes"], picked, { type: "image/gif", lastModified: 5 }),
  width: 900,
  height: 300,
  model: "win60he",
  createdAt,
});
const store = (...records: PersonalGif[]) =>
  Promise.all(records.map((item) => runPersonalTransaction("readwrite", (gifs) => gifs.put(item))));

beforeEach(() => {
  useFreshIndexedDb();
  vi.stubGlobal("IntersectionObserver", FakeIntersectionObserver);
});
afterEach(() => {
  cleanup();
  localeStore.current = undefined;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.mocked(toast.success).mockClear();
  vi.mocked(toast.error).mockClear();
});

/** Waits until the panel has finished reading the store. */
const loaded = () => waitFor(() => expect(document.querySelector(".animate-spin")).toBeNull());

async function show(props: Partial<Parameters<typeof PersonalGifLibrary>[0]> = {}) {
  const onSelect = vi.fn();
  const all = { revision: 0, disabled: false, onSelect, ...props };
  const view = render(<PersonalGifLibrary {...all} />);
  await loaded();
  return { ...view, onSelect, rerenderWith: (more: Partial<typeof all>) => view.rerender(<PersonalGifLibrary {...all} {...more} />) };
}
const choices = () => screen.queryAllByRole("button", { name: /^Chọn GIF / }).map((button) => button.getAttribute("aria-label"));

describe("PersonalGifLibrary", () => {
  it("lists the stored GIFs newest first and opens one as <title>.gif dated at its creation", async () => {
    await store(record("a", "Mèo", 1000), record("b", "Chó", 2000));
    const { onSelect } = await show({ selectedKey: `file:Mèo.gif:12:1000` });
    expect(screen.getByRole("region", { name: "Thư viện cá nhân (2)" })).toBeTruthy();
    expect(screen.getByText("GIF được lưu trên máy này. Chọn GIF từ máy để nhập vào thư viện.")).toBeTruthy();
    const search = screen.getByLabelText("Tìm GIF cá nhân") as HTMLInputElement;
    expect(search.placeholder).toBe("Tìm GIF cá nhân");
    expect(choices()).toEqual(["Chọn GIF Chó", "Chọn GIF Mèo"]);
    const cat = screen.getByRole("button", { name: "Chọn GIF Mèo" });
    expect(cat.getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByRole("button", { name: "Chọn GIF Chó" }).getAttribute("aria-pressed")).toBe("false");
    expect(within(cat).getByRole("img", { name: "Xem trước Mèo" })).toBeTruthy();
    expect(within(cat).getByTitle("Mèo")).toBeTruthy();

    fireEvent.click(cat);
    const file = onSelect.mock.calls[0]![0] as File;
    expect([file.name, file.type, file.size, file.lastModified]).toEqual(["Mèo.gif", "image/gif", 12, 1000]);
  });

  it("searches titles and the names the files had when picked", async () => {
    await store(record("a", "Mèo", 1000, "sunset-neon.gif"), record("b", "Đèn", 2000));
    await show();
    const search = screen.getByLabelText("Tìm GIF cá nhân");
    fireEvent.change(search, { target: { value: "neon" } });
    expect(choices()).toEqual(["Chọn GIF Mèo"]);
    fireEvent.change(search, { target: { value: "den" } });
    expect(choices()).toEqual(["Chọn GIF Đèn"]);
    fireEvent.change(search, { target: { value: "aurora" } });
    expect(choices()).toEqual([]);
    expect(screen.getByRole("status").textContent).toBe("Không tìm thấy GIF phù hợp. Thử tên hoặc từ khóa khác.");
    expect(screen.getByRole("region", { name: "Thư viện cá nhân (2)" })).toBeTruthy();
  });

  it("says when there is nothing stored, and reloads when the revision changes", async () => {
    const { rerenderWith } = await show();
    expect(screen.getByRole("status").textContent).toBe("Chưa có GIF cá nhân.");
    await store(record("a", "Mèo", 1000));
    rerenderWith({ revision: 1 });
    await waitFor(() => expect(choices()).toEqual(["Chọn GIF Mèo"]));
  });

  it("keeps each card's thumbnail across an import and a search that hides and shows it: only the new GIF's loads", async () => {
    // Kept as their bytes, as WebKitGTK keeps them: every listing gives each file back as a new File.
    const storeBytes = (...records: PersonalGif[]) =>
      store(...records.map((item) => ({ ...item, file: { name: item.file.name, type: "image/gif", lastModified: 5, bytes: new ArrayBuffer(12) } }) as unknown as PersonalGif));
    const load = vi.mocked(loadThumbnail);
    load.mockClear();
    await storeBytes(record("a", "Mèo", 1000, "cat.gif"), record("b", "Chó", 2000, "dog.gif"));
    const { rerenderWith } = await show();
    // The cards' thumbnails watch for being seen once their effects have run, which may come after
    // the cards are on the page.
    await waitFor(() => expect(FakeIntersectionObserver.watching()).toBe(2));
    FakeIntersectionObserver.showAll();
    expect(load).toHaveBeenCalledTimes(2);

    await storeBytes(record("c", "Gà", 3000, "hen.gif"));
    rerenderWith({ revision: 1 });
    await waitFor(() => expect(choices()).toHaveLength(3));
    await waitFor(() => expect(FakeIntersectionObserver.watching()).toBeGreaterThan(0));
    FakeIntersectionObserver.showAll();
    expect(load.mock.calls.map(([request]) => request.filename)).toEqual(["dog.gif", "cat.gif", "hen.gif"]);

    const search = screen.getByLabelText("Tìm GIF cá nhân");
    fireEvent.change(search, { target: { value: "gà" } });
    expect(choices()).toEqual(["Chọn GIF Gà"]);
    fireEvent.change(search, { target: { value: "" } });
    expect(choices()).toHaveLength(3);
    FakeIntersectionObserver.showAll();
    expect(load).toHaveBeenCalledTimes(3);
    expect(load.mock.calls.map(([, signal]) => signal.aborted)).toEqual([false, false, false]);
  });

  it("disables choosing and deleting while disabled", async () => {
    await store(record("a", "Mèo", 1000));
    await show({ disabled: true });
    expect((screen.getByRole("button", { name: "Chọn GIF Mèo" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Xóa GIF Mèo" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("shows a failed listing with a retry that reads again", async () => {
    await store(record("a", "Mèo", 1000));
    const open = vi.spyOn(indexedDB, "open").mockImplementationOnce(() => {
      throw new DOMException("storage unavailable", "UnknownError");
    });
    await show();
    expect(screen.getByRole("alert").textContent).toContain("Không đọc được thư viện cá nhân. Hãy thử lại.");
    fireEvent.click(screen.getByRole("button", { name: "Thử tải lại" }));
    await waitFor(() => expect(choices()).toEqual(["Chọn GIF Mèo"]));
    expect(open).toHaveBeenCalledTimes(2);
  });

  it("asks before deleting, deletes, and keeps the list without reloading", async () => {
    await store(record("a", "Mèo", 1000), record("b", "Chó", 2000));
    await show();
    fireEvent.click(screen.getByRole("button", { name: "Xóa GIF Mèo" }));
    const dialog = screen.getByRole("dialog", { name: "Xóa GIF cá nhân?" });
    expect(within(dialog).getByText("Xóa “Mèo” khỏi thư viện trên máy này? Tệp gốc không bị xóa.")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Hủy" }));
    expect(screen.queryByRole("dialog")).toBeNull();

    const open = vi.spyOn(indexedDB, "open");
    fireEvent.click(screen.getByRole("button", { name: "Xóa GIF Mèo" }));
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Xóa" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(choices()).toEqual(["Chọn GIF Chó"]);
    expect(screen.getByRole("region", { name: "Thư viện cá nhân (1)" })).toBeTruthy();
    expect(toast.success).toHaveBeenCalledWith("Đã xóa GIF khỏi thư viện cá nhân.");
    // One connection for the deletion, none for a reload.
    expect(open).toHaveBeenCalledTimes(1);
    expect(await runPersonalTransaction("readonly", (gifs) => gifs.getAllKeys())).toEqual(["b"]);
  });

  it("keeps the dialog open and the record listed when deleting fails, in English too", async () => {
    localeStore.current = "en";
    await store(record("a", "Mèo", 1000));
    await show();
    vi.spyOn(indexedDB, "open").mockImplementation(() => {
      throw new DOMException("quota", "QuotaExceededError");
    });
    fireEvent.click(screen.getByRole("button", { name: "Delete GIF Mèo" }));
    fireEvent.click(within(screen.getByRole("dialog", { name: "Delete personal GIF?" })).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(toast.error).toHaveBeenCalled());
    expect(toast.error).toHaveBeenCalledWith("Could not delete the GIF. Please try again.");
    expect(screen.getByRole("dialog")).toBeTruthy();
    // The dialog hides the page from assistive technology while open.
    expect(screen.getByRole("button", { name: "Choose GIF Mèo", hidden: true })).toBeTruthy();
  });

  it("locks the dialog and the cards while the deletion runs", async () => {
    await store(record("a", "Mèo", 1000));
    await show();
    vi.spyOn(indexedDB, "open").mockReturnValue({} as IDBOpenDBRequest); // never answers
    fireEvent.click(screen.getByRole("button", { name: "Xóa GIF Mèo" }));
    const dialog = screen.getByRole("dialog");
    fireEvent.click(within(dialog).getByRole("button", { name: "Xóa" }));
    expect(within(dialog).getAllByRole("button", { name: /^(Xóa|Hủy)$/ }).map((button) => (button as HTMLButtonElement).disabled)).toEqual([true, true]);
    fireEvent.keyDown(dialog, { key: "Escape" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Đóng" }));
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Chọn GIF Mèo", hidden: true }) as HTMLButtonElement).disabled).toBe(true);
  });
});
