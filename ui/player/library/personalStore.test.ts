// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  addPersonalGif,
  deletePersonalGif,
  listPersonalGifs,
  openPersonalDb,
  personalGifToFile,
  personalSelectionKey,
  runPersonalTransaction,
  validateGifTitle,
} from "./personalStore";
import { useFreshIndexedDb } from "./testing/personalDb";

const GIF = [..."GIF89a"].map((c) => c.charCodeAt(0)).concat([1, 0, 1, 0, 0, 0, 0, 0x3b]);
const gifFile = (name = "cat.gif", bytes: number[] = GIF, padding = 0) =>
  new File([new Uint8Array(bytes), new Uint8Array(padding)], name, { type: "image/gif", lastModified: 77 });

const TITLE_TEXT = "Tên GIF cần có từ 1 đến 100 ký tự.";
const SIZE_TEXT = "Ảnh cần nhỏ hơn 40 MB.";
const NOT_GIF_TEXT = "Hãy chọn tệp GIF hợp lệ để lưu vào thư viện.";

/** Every connection the library opens, to check that each one is closed again. */
const connections: IDBDatabase[] = [];
beforeEach(() => {
  useFreshIndexedDb();
  const open = indexedDB.open.bind(indexedDB);
  vi.spyOn(indexedDB, "open").mockImplementation((name, version) => {
    const request = open(name, version);
    request.addEventListener("success", () => connections.push(request.result));
    return request;
  });
});
afterEach(() => {
  expect(connections.every((db) => (db as unknown as { _closePending: boolean })._closePending)).toBe(true);
  connections.length = 0;
  vi.restoreAllMocks();
});

describe("validateGifTitle", () => {
  it.each<[string, string | null]>([
    [`  ${"a".repeat(100)}\t `, "a".repeat(100)],
    [" Mèo ", "Mèo"],
    ["a".repeat(101), null],
    [`  ${"a".repeat(101)}  `, null],
    ["", null],
    ["   ", null],
  ])("%j", (text, expected) => {
    if (expected === null) expect(() => validateGifTitle(text)).toThrow(TITLE_TEXT);
    else expect(validateGifTitle(text)).toBe(expected);
  });
});

describe("the personal store", () => {
  it("keeps its records in the database, store and key path the program has always used", async () => {
    await addPersonalGif(gifFile(), "Mèo", 150, 50, "win60he");
    const db = await openPersonalDb();
    try {
      expect([db.name, db.version, [...db.objectStoreNames]]).toEqual(["qzv:corvessa:personal-gifs:v1", 1, ["gifs"]]);
      const store = db.transaction("gifs").objectStore("gifs");
      expect([store.keyPath, [...store.indexNames], store.autoIncrement]).toEqual(["id", [], false]);
    } finally {
      db.close();
    }
  });

  it("stores the file as picked with its trimmed title, size, model and time, under a fresh UUID", async () => {
    vi.spyOn(Date, "now").mockReturnValue(1_700_000_000_123);
    const file = gifFile();
    const record = await addPersonalGif(file, "  Mèo  ", 900, 300, "hero68-he");
    expect(record).toEqual({ id: expect.stringMatching(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/), title: "Mèo", file, width: 900, height: 300, model: "hero68-he", createdAt: 1_700_000_000_123 });
    const [stored] = await listPersonalGifs();
    expect(stored).toEqual(record);
    expect(stored!.file.name).toBe("cat.gif");
  });

  it.each<[string, () => File, string, string]>([
    ["an empty file", () => gifFile("a.gif", []), "Mèo", SIZE_TEXT],
    ["a file over 40 MiB", () => gifFile("a.gif", GIF, 41_943_041 - GIF.length), "Mèo", SIZE_TEXT],
    ["PNG data named .gif", () => gifFile("a.gif", [137, 80, 78, 71, 13, 10, 26, 10, 0, 0]), "Mèo", NOT_GIF_TEXT],
    ["a 5-byte file", () => gifFile("a.gif", GIF.slice(0, 5)), "Mèo", NOT_GIF_TEXT],
    ["a white-space title", () => gifFile(), "  ", TITLE_TEXT],
    ["a 101-unit title", () => gifFile(), "b".repeat(101), TITLE_TEXT],
  ])("refuses %s and stores nothing", async (_case, file, title, text) => {
    await expect(addPersonalGif(file(), title, 1, 1, "win60he")).rejects.toThrow(text);
    expect(await listPersonalGifs()).toEqual([]);
  });

  it("accepts a GIF87a header", async () => {
    const bytes = [..."GIF87a"].map((c) => c.charCodeAt(0));
    await expect(addPersonalGif(gifFile("old.gif", bytes), "Cũ", 1, 1, "win60he")).resolves.toMatchObject({ title: "Cũ" });
  });

  it("adds the same file twice as two records, listed newest first, each with its own selection key", async () => {
    const now = vi.spyOn(Date, "now").mockReturnValue(1000);
    const file = gifFile();
    const first = await addPersonalGif(file, "Mèo", 1, 1, "win60he");
    now.mockReturnValue(2000);
    const second = await addPersonalGif(file, "Mèo", 1, 1, "win60he");
    expect(first.id).not.toBe(second.id);
    expect((await listPersonalGifs()).map((record) => record.createdAt)).toEqual([2000, 1000]);
    expect(personalSelectionKey(first)).toBe(`file:Mèo.gif:${GIF.length}:1000`);
    expect(personalSelectionKey(second)).toBe(`file:Mèo.gif:${GIF.length}:2000`);
  });

  it("makes the stored GIF into the file <title>.gif of type image/gif dated at its creation", async () => {
    vi.spyOn(Date, "now").mockReturnValue(1234);
    const record = await addPersonalGif(gifFile("picked.gif"), "Mèo", 1, 1, "win60he");
    const file = personalGifToFile(record);
    expect([file.name, file.type, file.size, file.lastModified]).toEqual(["Mèo.gif", "image/gif", GIF.length, 1234]);
    expect([...new Uint8Array(await file.arrayBuffer())]).toEqual(GIF);
  });

  it("deletes by id, and a missing id is no error", async () => {
    const kept = await addPersonalGif(gifFile(), "Giữ", 1, 1, "win60he");
    const gone = await addPersonalGif(gifFile(), "Xóa", 1, 1, "win60he");
    await deletePersonalGif(gone.id);
    await deletePersonalGif("no-such-id");
    expect((await listPersonalGifs()).map((record) => record.id)).toEqual([kept.id]);
  });

  it("keeps the file's bytes, name, type and date where the engine refuses to store files", async () => {
    useFreshIndexedDb({ refuseFiles: true });
    vi.spyOn(Date, "now").mockReturnValue(1000);
    const record = await addPersonalGif(gifFile("picked.gif"), "Mèo", 150, 50, "win60he");
    const [stored] = await listPersonalGifs();
    expect({ ...stored, file: undefined }).toEqual({ ...record, file: undefined });
    expect(stored!.file).toBeInstanceOf(File);
    expect([stored!.file.name, stored!.file.type, stored!.file.lastModified]).toEqual(["picked.gif", "image/gif", 77]);
    expect([...new Uint8Array(await stored!.file.arrayBuffer())]).toEqual(GIF);
    expect(personalSelectionKey(stored!)).toBe(personalSelectionKey(record));
  });

  it("passes on a storage failure that is not about files", async () => {
    vi.spyOn(IDBObjectStore.prototype, "add").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    await expect(addPersonalGif(gifFile(), "Mèo", 1, 1, "win60he")).rejects.toMatchObject({ name: "QuotaExceededError" });
    expect(IDBObjectStore.prototype.add).toHaveBeenCalledTimes(1);
  });

  it("lists past a damaged record without touching it", async () => {
    const good = await addPersonalGif(gifFile(), "Tốt", 1, 1, "win60he");
    await runPersonalTransaction("readwrite", (store) => store.put({ id: "damaged", title: "Hỏng", file: "not a file", createdAt: 5 }));
    expect((await listPersonalGifs()).map((record) => record.id)).toEqual([good.id]);
    expect(await runPersonalTransaction("readonly", (store) => store.count())).toBe(2);
  });

  it("passes a failed transaction's error on and closes its connection", async () => {
    await runPersonalTransaction("readwrite", (store) => store.add({ id: "x" }));
    await expect(runPersonalTransaction("readwrite", (store) => store.add({ id: "x" }))).rejects.toMatchObject({ name: "ConstraintError" });
    await expect(runPersonalTransaction("readonly", (store) => store.add({ id: "y" }))).rejects.toMatchObject({ name: "ReadOnlyError" });
  });

  it("closes itself when another page asks for a version change", async () => {
    const db = await openPersonalDb();
    const upgrade = indexedDB.open("qzv:corvessa:personal-gifs:v1", 2);
    const blocked = vi.fn();
    upgrade.onblocked = blocked;
    const upgraded = await new Promise<IDBDatabase>((resolve) => (upgrade.onsuccess = () => resolve(upgrade.result)));
    expect(blocked).not.toHaveBeenCalled();
    expect((db as unknown as { _closed: boolean })._closed).toBe(true);
    upgraded.close();
  });
});

describe("a blocked open", () => {
  it("is refused with its text, and a connection that opens afterwards is closed at once", async () => {
    const late = { close: vi.fn() };
    const request = {} as { result: unknown } & Record<string, (() => void) | undefined>;
    vi.spyOn(indexedDB, "open").mockReturnValue(request as unknown as IDBOpenDBRequest);
    const opening = openPersonalDb();
    request.onblocked!();
    await expect(opening).rejects.toThrow("Không mở được thư viện cá nhân. Hãy đóng cửa sổ ứng dụng khác rồi thử lại.");
    request.result = late;
    request.onsuccess!();
    expect(late.close).toHaveBeenCalledTimes(1);
  });
});
