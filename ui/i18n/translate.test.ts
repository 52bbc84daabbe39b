import { afterEach, describe, expect, it, vi } from "vitest";
import { LOCALE_STORAGE_KEY, getLocale, localeStore, readStoredLocale, setLocale, subscribeLocale, type Locale } from "./locale";
import { fillPlaceholders, translate } from "./translate";

function memoryStorage(initial: Record<string, string> = {}) {
  const values = new Map(Object.entries(initial));
  return {
    values,
    getItem: (key: string) => values.get(key) ?? null,
    setItem: (key: string, value: string) => void values.set(key, value),
  };
}

const brokenStorage = {
  getItem(): string | null {
    throw new DOMException("blocked", "SecurityError");
  },
  setItem(): void {
    throw new DOMException("full", "QuotaExceededError");
  },
};

afterEach(() => {
  localeStore.current = undefined;
  localeStore.subscribers.clear();
});

describe("translate", () => {
  it.each<[Locale | undefined, string, unknown[], string]>([
    ["en", "Device is closed.", [], "Device is closed."],
    ["vi", "Device is closed.", [], "Thiết bị đã đóng kết nối."],
    [undefined, "Device is closed.", [], "Thiết bị đã đóng kết nối."],
    ["vi", "Đang đọc {0}%", [42], "Đang đọc 42%"],
    ["en", "Đang đọc {0}%", [42], "Decoding 42%"],
    ["en", "Đang đọc {0}%", [], "Decoding {0}%"],
    ["en", "{0} · {1} × {2} px · {3} khung hình", ["a.gif", 900, 300], "a.gif · 900 × 300 px · {3} frames"],
    ["en", "Đã gán {0} vào ô LED {1}{2}. Bấm lưu để áp dụng.", ["Esc", 0, undefined], "Assigned Esc to LED slot 0{2}. Save to apply."],
    // arguments are used as given, never translated
    ["en", "Xem trước {0}", ["Dừng"], "Preview Dừng"],
    ["en", "Hãy dùng Chrome hoặc Edge trên máy tính để kết nối USB.", [], "Open the desktop app to connect through native USB."],
    ["vi", "Hãy dùng Chrome hoặc Edge trên máy tính để kết nối USB.", [], "Mở app desktop để kết nối USB native."],
    // a text without an English entry shows as written in both languages
    ["en", "Kết nối WIN60 SE đã đóng.", [], "Kết nối WIN60 SE đã đóng."],
    ["en", "Hãy kết nối F75 trước.", [], "Hãy kết nối F75 trước."],
    ["en", "toString", [], "toString"],
  ])("%s: %s %j", (locale, key, args, expected) => {
    localeStore.current = locale;
    expect(translate(key, args)).toBe(expected);
  });

  it("fills repeated and out-of-order placeholders and leaves other braces alone", () => {
    expect(fillPlaceholders("{1}-{0}-{1} {x} {}", ["a", "b"])).toBe("b-a-b {x} {}");
  });
});

describe("locale store", () => {
  it("reads only vi or en as a stored choice", () => {
    expect(readStoredLocale(memoryStorage({ [LOCALE_STORAGE_KEY]: "en" }))).toBe("en");
    expect(readStoredLocale(memoryStorage({ [LOCALE_STORAGE_KEY]: "vi" }))).toBe("vi");
    expect(readStoredLocale(memoryStorage({ [LOCALE_STORAGE_KEY]: "de" }))).toBeUndefined();
    expect(readStoredLocale(memoryStorage({ "qzv:corvessa:locale": "en" }))).toBeUndefined();
    expect(readStoredLocale(brokenStorage)).toBeUndefined();
  });

  it("takes the stored language when the interface loads", async () => {
    window.localStorage.setItem("qzv:corvessa:locale:v1", "en");
    vi.resetModules();
    try {
      const fresh = await import("./index");
      expect(fresh.getLocale()).toBe("en");
      expect(fresh.translate("Đóng")).toBe("Close");
    } finally {
      window.localStorage.clear();
    }
  });

  it("stores the choice and tells subscribers in the order they subscribed", () => {
    const storage = memoryStorage();
    const calls: string[] = [];
    subscribeLocale(() => calls.push(`first:${getLocale()}`));
    const unsubscribe = subscribeLocale(() => calls.push("second"));
    expect(setLocale("en", storage)).toBe(true);
    expect(storage.values.get("qzv:corvessa:locale:v1")).toBe("en");
    unsubscribe();
    setLocale("vi", storage);
    expect(calls).toEqual(["first:en", "second", "first:vi"]);
  });

  it("changes the language for this run even when it cannot be stored", () => {
    const listener = vi.fn();
    subscribeLocale(listener);
    expect(setLocale("en", brokenStorage)).toBe(false);
    expect(getLocale()).toBe("en");
    expect(translate("Hủy")).toBe("Cancel");
    expect(listener).toHaveBeenCalledOnce();
  });
});
