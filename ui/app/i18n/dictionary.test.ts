import { describe, expect, it } from "vitest";
import { appTexts } from "./appTexts";
import { deviceTexts } from "./deviceTexts";
import { desktopOverrides, englishDictionary, templateKeys, vietnameseTexts } from "./dictionary";
import { hidErrorMessages } from "./hidErrorMessages";
import { playerTexts } from "./playerTexts";
import { templateTexts } from "./templateTexts";

const placeholdersOf = (text: string) => [...new Set(text.match(/\{\d+\}/g) ?? [])].sort();

describe("dictionary", () => {
  it("has every key once, and the Vietnamese table follows the English one key for key", () => {
    const written = [...deviceTexts, ...playerTexts, ...appTexts, ...templateTexts].map(([key]) => key);
    expect(englishDictionary.size).toBe(written.length);
    expect([...englishDictionary.keys()]).toEqual(written);
    expect([...vietnameseTexts.keys()]).toEqual(written);
  });

  it("rewords exactly the ten desktop texts and maps every other key to itself", () => {
    const reworded = [...vietnameseTexts].filter(([key, text]) => key !== text);
    expect(Object.fromEntries(reworded)).toEqual({
      "Giữ trang mở để phát GIF. Căn chỉnh được lưu trên trình duyệt, không lưu GIF vào bộ nhớ bàn phím.":
        "Giữ app mở để phát GIF. Căn chỉnh được lưu trên máy, không lưu GIF vào bộ nhớ bàn phím.",
      "Cắm cáp USB có hỗ trợ truyền dữ liệu, thoát GIF Player, AULA CTRL và driver RGB khác. Dùng Chrome hoặc Edge trên máy tính để kết nối.":
        "Cắm cáp USB có hỗ trợ truyền dữ liệu, thoát GIF Player, AULA CTRL và driver RGB khác. Kết nối qua app desktop.",
      "Chỉ các hiệu ứng có sẵn được hỗ trợ mới có thể lưu trực tiếp vào bàn phím trong tab Hiệu ứng có sẵn.":
        "Bản desktop này chưa hỗ trợ lưu hiệu ứng vào bộ nhớ bàn phím.",
      "Căn GIF và bảng LED được lưu trên trình duyệt này.": "Căn GIF và bảng LED được lưu trên máy này.",
      "Hãy dùng Chrome hoặc Edge trên máy tính để kết nối USB.": "Mở app desktop để kết nối USB native.",
      "Trình duyệt chưa hỗ trợ đọc ảnh động. Hãy cập nhật Chrome hoặc Edge.":
        "Chưa hỗ trợ đọc ảnh động. Hãy cập nhật WebView2.",
      "Device is closed.": "Thiết bị đã đóng kết nối.",
      "Connection cancelled.": "Đã hủy kết nối.",
      "Invalid device selection.": "Lựa chọn thiết bị không hợp lệ.",
      "Connection has been closed.": "Kết nối đã đóng.",
    });
    expect(reworded).toHaveLength(desktopOverrides.size);
  });

  it("maps the symbols and the four English device texts to themselves in English", () => {
    for (const key of [
      "{0}×",
      "×",
      "px ·",
      "—",
      "{0} × {1} px",
      "Invalid device selection.",
      "Device is closed.",
      "Connection cancelled.",
      "Connection has been closed.",
    ]) {
      expect(englishDictionary.get(key)).toBe(key);
    }
  });

  it("keeps each key's placeholders in its English text", () => {
    const broken = [...englishDictionary].filter(
      ([key, english]) => placeholdersOf(key).join() !== placeholdersOf(english).join(),
    );
    expect(broken).toEqual([]);
  });

  it("has a dictionary entry for the key of every error code", () => {
    expect(hidErrorMessages.size).toBe(16);
    expect([...hidErrorMessages.values()].filter((key) => !englishDictionary.has(key))).toEqual([]);
  });

  it("tries the texts with placeholders in this order", () => {
    expect(templateKeys).toEqual([
      "Chưa xác định được MAD60 HE {0}.",
      "Firmware MAD60 dùng giao thức {0}; hiện chỉ hỗ trợ giao thức 9.",
      "Xóa GIF {0}",
      "Xóa “{0}” khỏi thư viện trên máy này? Tệp gốc không bị xóa.",
      "Phản hồi S75 Pro chưa đúng giao thức. Hãy kết nối lại. [lệnh {0}; phản hồi {1}; trạng thái {2}]",
      "S75 Pro chưa phản hồi. Hãy đóng driver khác, rút/cắm cáp USB và kết nối lại. [{0}; tab {1}]",
      "Có phiên bản mới {0}",
      "Có bản mới {0}",
      "Phiên bản hiện tại: {0}",
      "Phiên bản mới: {0}",
      "Đang tải cập nhật: {0}%",
      "Đã mở {0}. Bạn có thể căn ảnh trước khi phát đèn.",
      "Đã gán {0} vào ô LED {1}{2}. Bấm lưu để áp dụng.",
      "; đổi chỗ với {0}",
      "{0} · {1} × {2} px · {3} khung hình",
      "Đang đọc {0}%",
      "{0}×",
      "{0} hiện hỗ trợ phát màu trực tiếp. Giữ trang mở khi phát GIF; cấu hình căn ảnh chỉ lưu trên trình duyệt.",
      "Chọn phím {0}",
      "Đang chiếu ô LED {0}. Các ô LED khác tắt.",
      "Xem trước {0}",
      "{0} × {1} px",
      "Chọn GIF {0}",
      "Minh họa bàn phím AULA WIN60HE với bảng màu {0}",
      "Căn GIF trên {0} phím của {1}. Dùng phím mũi tên để di chuyển, cộng hoặc trừ để đổi kích thước.",
      "Vị trí LED cần từ 0 đến {0}.",
      "Ô LED cần từ 0 đến {0}.",
      "Tệp này không dành cho {0}.",
    ]);
  });

  it("shares no text between two entries unless that text is itself a key", () => {
    const owners = new Map<string, Set<string>>();
    for (const [key, english] of englishDictionary) {
      for (const text of [vietnameseTexts.get(key) ?? key, english]) {
        owners.set(text, (owners.get(text) ?? new Set()).add(key));
      }
    }
    const shared = [...owners].filter(([text, keys]) => keys.size > 1 && !englishDictionary.has(text));
    expect(shared).toEqual([]);
  });

  it("leaves out the texts that deliberately have no English", () => {
    for (const key of [
      "Kết nối WIN60 SE đã đóng.",
      "Hãy tạo lại kết nối HERO68 HE.",
      "Hãy tạo lại kết nối S75 Pro bằng nút kết nối USB.",
      "Kết nối F75 chưa sẵn sàng.",
      "K1 đã ngắt kết nối.",
    ]) {
      expect(englishDictionary.has(key)).toBe(false);
    }
  });
});
