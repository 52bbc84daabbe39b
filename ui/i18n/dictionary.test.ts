import { describe, expect, it } from "vitest";
import { appTexts } from "./appTexts";
import { deviceTexts } from "./deviceTexts";
import { desktopOverrides, englishDictionary, templateKeys, vietnameseTexts } from "./dictionary";
import { hidErrorMessages } from "./hidErrorMessages";
import { playerTexts } from "./playerTexts";
import { templateTexts } from "./templateTexts";
// Every key with its English text, written down once from the screens' own wording, apart from
// this code.
import englishTexts from "./englishTexts.fixture.json";

const placeholdersOf = (text: string) => [...new Set(text.match(/\{\d+\}/g) ?? [])].sort();

describe("dictionary", () => {
  it("has every key once, and the Vietnamese table follows the English one key for key", () => {
    const written = [...deviceTexts, ...playerTexts, ...appTexts, ...templateTexts].map(([key]) => key);
    expect(englishDictionary.size).toBe(written.length);
    expect([...englishDictionary.keys()]).toEqual(written);
    expect([...vietnameseTexts.keys()]).toEqual(written);
  });

  it("rewords exactly the desktop texts and this platform's, and maps every other key to itself", () => {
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
        "Chưa hỗ trợ đọc ảnh động. Hãy cập nhật WebKitGTK của hệ thống.",
      "Device is closed.": "Thiết bị đã đóng kết nối.",
      "Connection cancelled.": "Đã hủy kết nối.",
      "Invalid device selection.": "Lựa chọn thiết bị không hợp lệ.",
      "Connection has been closed.": "Kết nối đã đóng.",
      "Corvessa sẽ chạy ngầm hệ thống cạnh đồng hồ và tiếp tục phát LED nếu đang phát. Nhấn biểu tượng ở khay để mở lại, hoặc chọn Thoát để đóng hẳn.":
        "Corvessa sẽ chạy ngầm và tiếp tục phát LED nếu đang phát. Để mở lại, dùng biểu tượng Corvessa ở vùng thông báo nếu màn hình nền có, hoặc mở Corvessa thêm lần nữa. Chọn Thoát để đóng hẳn.",
      "Khởi động cùng Windows": "Khởi động khi đăng nhập",
      "Tự mở ứng dụng khi đăng nhập Windows. Không tự kết nối USB hoặc phát LED.":
        "Tự mở ứng dụng khi bạn đăng nhập. Không tự kết nối USB hoặc phát LED.",
      "Không thể đọc hoặc thay đổi khởi động cùng Windows.": "Không thể đọc hoặc thay đổi việc khởi động khi đăng nhập.",
    });
    expect(desktopOverrides.size).toBe(10);
  });

  // A Linux user has no Windows sign-in, no WebView2, and maybe no tray at all (launching the
  // program again shows its window).
  it("sends no user to another platform's sign-in, webview or tray, in either language", () => {
    const shown = [...vietnameseTexts.values(), ...englishDictionary.values()];
    const elsewhere = (text: string) => /Windows|WebView2/.test(text) || /\btray\b|\bkhay\b|đồng hồ|\bclock\b/i.test(text);
    expect(shown.filter(elsewhere)).toEqual([]);
  });

  it("gives every key exactly its English text", () => {
    expect(Object.fromEntries(englishDictionary)).toEqual(englishTexts);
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
    // The sixteen codes of the core and the adapters, and the facade's own for a paced frame's deadline.
    expect(hidErrorMessages.size).toBe(17);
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

  // The adapters below raise these texts without an English entry: in English they are shown as
  // written (Vietnamese), and describeError falls back to its generic text.
  const withoutEnglish: Record<string, readonly string[]> = {
    "WIN60 SE": [
      "Kết nối WIN60 SE chưa sẵn sàng.",
      "Chưa xác định được WIN60 SE có dây (38A6:291A).",
      "Kết nối WIN60 SE đã đóng.",
      "WIN60 SE chưa phản hồi. Hãy đóng AULA HUB và driver RGB khác rồi kết nối lại.",
      "WIN60 SE chưa kết nối.",
      "Lệnh đọc WIN60 SE không hợp lệ.",
      "Phản hồi WIN60 SE cần đủ 64 byte.",
      "Hiện chỉ nhận WIN60 SE đúng board ở chế độ bàn phím; không nhận bootloader hoặc mẫu HE/Pro/Max.",
      "Vùng LED WIN60 SE không hợp lệ.",
      "Kích thước vùng LED WIN60 SE chưa được hỗ trợ.",
      "Sơ đồ LED WIN60 SE không hợp lệ.",
      "Sơ đồ LED WIN60 SE chưa khớp layout 61 phím và 5 LED Space.",
      "Sơ đồ LED WIN60 SE chưa khớp đèn đơn trên từng phím.",
      "Thông tin đèn WIN60 SE không hợp lệ.",
      "Hãy kết nối WIN60 SE trước.",
      "Đã dừng phát WIN60 SE.",
      "Đèn WIN60 SE đang tắt hoặc độ sáng bằng 0. Hãy bật đèn trên bàn phím hoặc AULA HUB rồi thử lại.",
      "Khung WIN60 SE cần đủ màu cho 61 phím.",
      "Khung RGB WIN60 SE không hợp lệ.",
      "Không giao tiếp được với WIN60 SE.",
    ],
    "HERO68 HE": [
      "Hãy tạo lại kết nối HERO68 HE.",
      "Chưa xác định được giao diện HERO68 HE có dây (372E:103E).",
      "Kết nối HERO68 HE đã đóng.",
      "HERO68 HE chưa kết nối.",
      "Phản hồi HERO68 HE không hợp lệ.",
      "Gói HERO68 HE không hợp lệ.",
      "Mẫu USB này chưa được hỗ trợ. Hiện chỉ nhận HERO68 HE bản có dây; chưa hỗ trợ Air, Mini, Pro hoặc Ultra.",
      "Thông tin đèn HERO68 HE không hợp lệ.",
      "Hãy kết nối HERO68 HE trước khi phát.",
      "Bảng màu HERO68 HE không đầy đủ.",
      "Bảng LED HERO68 HE không khớp yêu cầu.",
      "Khung RGB HERO68 HE không hợp lệ.",
      "Khung RGB HERO68 HE cần đủ 68 ô LED.",
      "Đã đóng kết nối HERO68 HE.",
      "Không giao tiếp được với HERO68 HE.",
    ],
    "S75 Pro and Nova75": [
      "Hãy tạo lại kết nối S75 Pro bằng nút kết nối USB.",
      "Chưa xác định được AULA S75 Pro ở chế độ có dây.",
      "Kết nối S75 Pro đã đóng.",
      "Hãy kết nối S75 Pro trước khi phát đèn.",
      "Khung RGB của S75 Pro cần đủ 80 phím.",
      "Đã đóng kết nối S75 Pro.",
      "Không giao tiếp được với AULA S75 Pro.",
    ],
    F75: [
      "Kết nối F75 chưa sẵn sàng.",
      "Chưa xác định được AULA F75 thường qua cáp USB.",
      "F75 chưa phản hồi. Hãy đóng driver khác, chọn chế độ có dây và kết nối lại.",
      "Phản hồi F75 chưa đúng định dạng được hỗ trợ. Chưa bật phát đèn. [{0} byte; header {1}; cuối cấu hình {2}]",
      "F75 đã ngắt USB.",
      "F75 chưa kết nối.",
      "Hãy kết nối F75 trước.",
      "Khung RGB của F75 không hợp lệ.",
      "Đã đóng kết nối F75.",
      "Không giao tiếp được với AULA F75.",
    ],
    "GravaStar K1": [
      "Kết nối K1 chưa sẵn sàng.",
      "Chưa xác định được GravaStar Mercury K1 thường qua cáp USB.",
      "Thiết bị được chọn không phải GravaStar Mercury K1 thường.",
      "Đã đóng kết nối K1.",
      "Hãy kết nối K1 và chờ dừng đèn trước khi phát.",
      "Khung RGB K1 cần đủ 126 ô LED.",
      "K1 đã ngắt kết nối.",
      "K1 chưa nhận được khung màu. Hãy đóng driver khác và kết nối lại.",
      "Không giao tiếp được với GravaStar K1.",
    ],
  };

  it.each(Object.entries(withoutEnglish))("leaves out the %s adapter texts that deliberately have no English", (_, texts) => {
    expect(texts.filter((text) => englishDictionary.has(text) || vietnameseTexts.has(text))).toEqual([]);
  });

  it("keeps the English entries that those adapters share with other code", () => {
    // The F75 adapter also raises these two, and they do have English.
    expect(englishDictionary.get("Kết nối đã đóng.")).toBe("Connection closed.");
    expect(englishDictionary.get("Đang dừng đèn. Hãy thử lại sau một lát.")).toBe("Stopping lighting. Please try again shortly.");
  });
});
