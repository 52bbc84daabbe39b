// The two text tables. Every user-visible text is written in code as its Vietnamese source text,
// which is also its key; the English dictionary maps each key to its English text, and the
// Vietnamese table maps each key to itself except where the desktop program words it differently.
import { appTexts } from "./appTexts";
import { deviceTexts } from "./deviceTexts";
import type { DictionaryEntry } from "./dictionaryEntry";
import { platformTexts } from "./platformTexts";
import { playerTexts } from "./playerTexts";
import { templateTexts } from "./templateTexts";

const entries: readonly DictionaryEntry[] = [...deviceTexts, ...playerTexts, ...appTexts, ...templateTexts];

// Key -> English text, in a fixed order: normalizeMessage searches it front to back. This
// platform's wording replaces the text of a key that would send the user to another platform.
export const englishDictionary: ReadonlyMap<string, string> = new Map(
  entries.map(([key, english]) => [key, platformTexts.get(key)?.[1] ?? english]),
);

// Texts first written for a browser edition, and the Vietnamese forms of the four English device
// texts that the layers below the screens raise.
export const desktopOverrides: ReadonlyMap<string, string> = new Map([
  [
    "Giữ trang mở để phát GIF. Căn chỉnh được lưu trên trình duyệt, không lưu GIF vào bộ nhớ bàn phím.",
    "Giữ app mở để phát GIF. Căn chỉnh được lưu trên máy, không lưu GIF vào bộ nhớ bàn phím.",
  ],
  [
    "Cắm cáp USB có hỗ trợ truyền dữ liệu, thoát GIF Player, AULA CTRL và driver RGB khác. Dùng Chrome hoặc Edge trên máy tính để kết nối.",
    "Cắm cáp USB có hỗ trợ truyền dữ liệu, thoát GIF Player, AULA CTRL và driver RGB khác. Kết nối qua app desktop.",
  ],
  [
    "Chỉ các hiệu ứng có sẵn được hỗ trợ mới có thể lưu trực tiếp vào bàn phím trong tab Hiệu ứng có sẵn.",
    "Bản desktop này chưa hỗ trợ lưu hiệu ứng vào bộ nhớ bàn phím.",
  ],
  ["Căn GIF và bảng LED được lưu trên trình duyệt này.", "Căn GIF và bảng LED được lưu trên máy này."],
  ["Hãy dùng Chrome hoặc Edge trên máy tính để kết nối USB.", "Mở app desktop để kết nối USB native."],
  [
    "Trình duyệt chưa hỗ trợ đọc ảnh động. Hãy cập nhật Chrome hoặc Edge.",
    "Chưa hỗ trợ đọc ảnh động. Hãy cập nhật WebView2.",
  ],
  ["Device is closed.", "Thiết bị đã đóng kết nối."],
  ["Connection cancelled.", "Đã hủy kết nối."],
  ["Invalid device selection.", "Lựa chọn thiết bị không hợp lệ."],
  ["Connection has been closed.", "Kết nối đã đóng."],
]);

// Key -> Vietnamese text, in the dictionary's order; an override keeps its key's place, and this
// platform's wording goes before the desktop program's.
export const vietnameseTexts: ReadonlyMap<string, string> = new Map(
  entries.map(([key]) => [key, platformTexts.get(key)?.[0] ?? desktopOverrides.get(key) ?? key]),
);

const placeholder = /\{\d+\}/;

// The keys that take arguments, in dictionary order.
export const templateKeys: readonly string[] = [...englishDictionary.keys()].filter((key) => placeholder.test(key));
