// The user's language: absent until chosen on the first-start screen, then kept in browser storage.
export type Locale = "vi" | "en";

export const LOCALE_STORAGE_KEY = "qzv:corvessa:locale:v1";

type LocaleStorage = Pick<Storage, "getItem" | "setItem">;

// Reaching window.localStorage itself throws where storage is blocked; that counts as no storage.
function browserStorage(): LocaleStorage | undefined {
  try {
    return window.localStorage;
  } catch {
    return undefined;
  }
}

// A stored "vi" or "en" is the choice; any other value, none, or a storage that cannot be read is
// no choice.
export function readStoredLocale(storage: Pick<Storage, "getItem"> | undefined = browserStorage()): Locale | undefined {
  try {
    const value = storage?.getItem(LOCALE_STORAGE_KEY);
    return value === "vi" || value === "en" ? value : undefined;
  } catch {
    return undefined;
  }
}

export interface LocaleStore {
  current: Locale | undefined;
  readonly subscribers: Set<() => void>;
}

// One per interface. The stored language is read once, when the interface loads.
export const localeStore: LocaleStore = { current: readStoredLocale(), subscribers: new Set() };

export function getLocale(): Locale | undefined {
  return localeStore.current;
}

export function subscribeLocale(listener: () => void): () => void {
  localeStore.subscribers.add(listener);
  return () => {
    localeStore.subscribers.delete(listener);
  };
}

// Takes the language into use for this run in any case; answers whether it was also stored.
export function setLocale(locale: Locale, storage: LocaleStorage | undefined = browserStorage()): boolean {
  localeStore.current = locale;
  let stored = storage !== undefined;
  try {
    storage?.setItem(LOCALE_STORAGE_KEY, locale);
  } catch {
    stored = false;
  }
  for (const listener of [...localeStore.subscribers]) listener();
  return stored;
}
