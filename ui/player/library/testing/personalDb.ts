// IndexedDB for tests: fake-indexeddb, with files kept as they are. The fake clones values with
// Node's structuredClone, which turns a File into a nameless Blob (or a jsdom File into an empty
// object); a browser clones a File into an equal File, and a File never changes, so keeping the
// same object is what a browser gives back.
import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";

const nodeClone = globalThis.structuredClone;
let filesRefused = false;

function cloneKeepingFiles<T>(value: T): T {
  if (value instanceof Blob) {
    if (filesRefused) throw new DOMException("Error preparing Blob/File data to be stored in object store", "UnknownError");
    return value;
  }
  // Copied in its own realm: under jsdom the page's ArrayBuffer is not Node's, and Node's clone
  // would give one that fails the page's `instanceof ArrayBuffer`.
  if (value instanceof ArrayBuffer) return value.slice(0) as T;
  if (Array.isArray(value)) return value.map(cloneKeepingFiles) as T;
  if (typeof value === "object" && value !== null && Object.getPrototypeOf(value) === Object.prototype) {
    return Object.fromEntries(Object.entries(value).map(([key, item]) => [key, cloneKeepingFiles(item)])) as T;
  }
  return nodeClone(value);
}

/**
 * A fresh, empty IndexedDB for each test; `refuseFiles` makes it refuse files as a WebKit session
 * without blob storage does.
 */
export function useFreshIndexedDb({ refuseFiles = false } = {}): void {
  filesRefused = refuseFiles;
  globalThis.structuredClone = cloneKeepingFiles as typeof structuredClone;
  globalThis.indexedDB = new IDBFactory();
}
