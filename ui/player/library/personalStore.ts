// The personal GIF library: GIFs the user opened from disk, kept in the webview's IndexedDB.
// Every operation opens its own short-lived connection, so none outlives it.
import { FILE_TOO_LARGE_TEXT, MAX_FILE_BYTES } from "../decode";
import { placementKey } from "../placement";

export const PERSONAL_DB_NAME = "qzv:corvessa:personal-gifs:v1";
export const PERSONAL_DB_VERSION = 1;
export const PERSONAL_STORE = "gifs";

// Translation keys of the refusals.
export const GIF_TITLE_TEXT = "Tên GIF cần có từ 1 đến 100 ký tự.";
export const PERSONAL_DB_BLOCKED_TEXT = "Không mở được thư viện cá nhân. Hãy đóng cửa sổ ứng dụng khác rồi thử lại.";
export const NOT_A_GIF_TEXT = "Hãy chọn tệp GIF hợp lệ để lưu vào thư viện.";

const MAX_TITLE_LENGTH = 100;

export interface PersonalGif {
  /** A random version-4 UUID; the key. */
  readonly id: string;
  readonly title: string;
  /** The file as the user picked it. */
  readonly file: File;
  /** The decoded picture's source size. */
  readonly width: number;
  readonly height: number;
  /** The keyboard model current at import. */
  readonly model: string;
  /** ms since the epoch, when added. */
  readonly createdAt: number;
}

/** The trimmed name, 1 to 100 UTF-16 code units. */
export function validateGifTitle(text: string): string {
  const title = typeof text === "string" ? text.trim() : "";
  if (title.length < 1 || title.length > MAX_TITLE_LENGTH) throw new Error(GIF_TITLE_TEXT);
  return title;
}

export function openPersonalDb(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(PERSONAL_DB_NAME, PERSONAL_DB_VERSION);
    let blocked = false;
    request.onupgradeneeded = () => {
      request.result.createObjectStore(PERSONAL_STORE, { keyPath: "id" });
    };
    request.onblocked = () => {
      blocked = true;
      reject(new Error(PERSONAL_DB_BLOCKED_TEXT));
    };
    request.onerror = () => reject(request.error ?? new Error("IndexedDB open failed"));
    request.onsuccess = () => {
      const db = request.result;
      // The caller has been told it failed; a connection opened late would only be left dangling.
      if (blocked) {
        db.close();
        return;
      }
      db.onversionchange = () => db.close();
      resolve(db);
    };
  });
}

/** Runs one operation on the store in its own transaction and connection; gives its request's result. */
export async function runPersonalTransaction<T>(
  mode: IDBTransactionMode,
  operation: (store: IDBObjectStore) => IDBRequest<T>,
): Promise<T> {
  const db = await openPersonalDb();
  try {
    return await new Promise<T>((resolve, reject) => {
      const transaction = db.transaction(PERSONAL_STORE, mode);
      const request = operation(transaction.objectStore(PERSONAL_STORE));
      const fail = () => reject(transaction.error ?? request.error ?? new Error("IndexedDB transaction failed"));
      transaction.oncomplete = () => resolve(request.result);
      transaction.onabort = fail;
      transaction.onerror = fail;
    });
  } finally {
    db.close();
  }
}

async function hasGifHeader(file: Blob): Promise<boolean> {
  const head = new Uint8Array(await file.slice(0, 6).arrayBuffer());
  const text = String.fromCharCode(...head);
  return text === "GIF87a" || text === "GIF89a";
}

/** Stores a GIF picked from disk under the user's name for it; never replaces a record. */
export async function addPersonalGif(
  file: File,
  title: string,
  width: number,
  height: number,
  model: string,
): Promise<PersonalGif> {
  const trimmed = validateGifTitle(title);
  if (file.size <= 0 || file.size > MAX_FILE_BYTES) throw new Error(FILE_TOO_LARGE_TEXT);
  if (!(await hasGifHeader(file))) throw new Error(NOT_A_GIF_TEXT);
  const record: PersonalGif = {
    id: crypto.randomUUID(),
    title: trimmed,
    file,
    width,
    height,
    model,
    createdAt: Date.now(),
  };
  try {
    await runPersonalTransaction("readwrite", (store) => store.add(record));
  } catch (error) {
    if (!refusesFiles(error)) throw error;
    // Some WebKit storage sessions cannot keep a File in IndexedDB at all; the same facts then go
    // in as the file's bytes with its name, type and date, and come back out as a File.
    const bytes = await file.arrayBuffer();
    const stored: StoredFileBytes = { name: file.name, type: file.type, lastModified: file.lastModified, bytes };
    await runPersonalTransaction("readwrite", (store) => store.add({ ...record, file: stored }));
  }
  return record;
}

/** A picked file kept as its bytes, where the engine refuses to store the file itself. */
interface StoredFileBytes {
  readonly name: string;
  readonly type: string;
  readonly lastModified: number;
  readonly bytes: ArrayBuffer;
}

// WebKit reports "Error preparing Blob/File data to be stored in object store" as an UnknownError;
// an engine that cannot clone a File at all says DataCloneError.
function refusesFiles(error: unknown): boolean {
  const name = (error as { name?: unknown } | null)?.name;
  return name === "UnknownError" || name === "DataCloneError";
}

function isStoredFileBytes(value: unknown): value is StoredFileBytes {
  if (typeof value !== "object" || value === null) return false;
  const file = value as Record<string, unknown>;
  return (
    typeof file.name === "string" &&
    typeof file.type === "string" &&
    isFiniteNumber(file.lastModified) &&
    file.bytes instanceof ArrayBuffer
  );
}

/** The record with its file as a File, whichever way it was kept. */
function withFile(value: unknown): unknown {
  if (typeof value !== "object" || value === null) return value;
  const record = value as Record<string, unknown>;
  if (!isStoredFileBytes(record.file)) return value;
  const { name, type, lastModified, bytes } = record.file;
  return { ...record, file: new File([bytes], name, { type, lastModified }) };
}

const isFiniteNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

// A record this program did not write whole (a damaged store, say) is left where it is, unlisted:
// the panel could neither show nor open it.
function isPersonalGif(value: unknown): value is PersonalGif {
  if (typeof value !== "object" || value === null) return false;
  const record = value as Record<string, unknown>;
  return (
    typeof record.id === "string" &&
    typeof record.title === "string" &&
    record.file instanceof Blob &&
    typeof (record.file as File).name === "string" &&
    isFiniteNumber(record.width) &&
    isFiniteNumber(record.height) &&
    typeof record.model === "string" &&
    isFiniteNumber(record.createdAt)
  );
}

/** Every stored record, newest first. */
export async function listPersonalGifs(): Promise<PersonalGif[]> {
  const records = await runPersonalTransaction<unknown[]>("readonly", (store) => store.getAll());
  return records.map(withFile).filter(isPersonalGif).sort((a, b) => b.createdAt - a.createdAt);
}

/** Deletes the record; a missing id is no error. */
export async function deletePersonalGif(id: string): Promise<void> {
  await runPersonalTransaction("readwrite", (store) => store.delete(id));
}

/** The name and date the stored GIF's file carries: its title, and the moment it was added. */
function personalFileFacts(record: PersonalGif): { name: string; lastModified: number } {
  return { name: `${record.title}.gif`, lastModified: record.createdAt };
}

/** The stored GIF as a file named after its title, dated at its creation. */
export function personalGifToFile(record: PersonalGif): File {
  const { name, lastModified } = personalFileFacts(record);
  return new File([record.file], name, { type: "image/gif", lastModified });
}

/**
 * The key under which the record shows as selected: the placement key of its file, read from the
 * record itself. Making the file for it would cost a new File for every card on every render.
 */
export function personalSelectionKey(record: PersonalGif): string {
  return placementKey({ ...personalFileFacts(record), size: record.file.size });
}
