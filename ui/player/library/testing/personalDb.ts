// IndexedDB for tests: fake-indexeddb, with files kept as they are. The fake clones values with
// Node's structuredClone, which turns a File into a nameless Blob (or a jsdom File into an empty
// object); a browser clones a File into an equal File, and a File never changes, so keeping the
// same object is what a browser gives back.
import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";

const nodeClone = globalThis.structuredClone;

function cloneKeepingFiles<T>(value: T): T {
  if (value instanceof Blob) return value;
  if (Array.isArray(value)) return value.map(cloneKeepingFiles) as T;
  if (typeof value === "object" && value !== null && Object.getPrototypeOf(value) === Object.prototype) {
    return Object.fromEntries(Object.entries(value).map(([key, item]) => [key, cloneKeepingFiles(item)])) as T;
  }
  return nodeClone(value);
}

/** A fresh, empty IndexedDB for each test. */
export function useFreshIndexedDb(): void {
  globalThis.structuredClone = cloneKeepingFiles as typeof structuredClone;
  globalThis.indexedDB = new IDBFactory();
}
