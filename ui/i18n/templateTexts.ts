// The texts that take arguments ("{0}", "{1}", ...). normalizeMessage tries them in exactly this
// order when it recognises a finished text, so the order is part of the behaviour.
// Each entry: Vietnamese source text (the translation key), English text.
import type { DictionaryEntry } from "./dictionaryEntry";

export const templateTexts: readonly DictionaryEntry[] = [
  ["Chưa xác định được MAD60 HE {0}.", "Could not identify MAD60 HE {0}."],
  ["Firmware MAD60 dùng giao thức {0}; hiện chỉ hỗ trợ giao thức 9.", "MAD60 firmware uses protocol {0}; only protocol 9 is supported."],
  ["Xóa GIF {0}", "Delete GIF {0}"],
  ["Xóa “{0}” khỏi thư viện trên máy này? Tệp gốc không bị xóa.", "Remove “{0}” from the library on this device? The original file will be kept."],
  ["Phản hồi S75 Pro chưa đúng giao thức. Hãy kết nối lại. [lệnh {0}; phản hồi {1}; trạng thái {2}]", "S75 Pro returned an unexpected reply. Reconnect. [command {0}; reply {1}; status {2}]"],
  ["S75 Pro chưa phản hồi. Hãy đóng driver khác, rút/cắm cáp USB và kết nối lại. [{0}; tab {1}]", "S75 Pro did not respond. Close other RGB drivers, reconnect the USB cable and connect again. [{0}; tab {1}]"],
  ["Có phiên bản mới {0}", "Version {0} is available"],
  ["Có bản mới {0}", "Update {0} available"],
  ["Phiên bản hiện tại: {0}", "Current version: {0}"],
  ["Phiên bản mới: {0}", "New version: {0}"],
  ["Đang tải cập nhật: {0}%", "Downloading update: {0}%"],
  ["Đã mở {0}. Bạn có thể căn ảnh trước khi phát đèn.", "Opened {0}. Adjust the image before starting lighting."],
  ["Đã gán {0} vào ô LED {1}{2}. Bấm lưu để áp dụng.", "Assigned {0} to LED slot {1}{2}. Save to apply."],
  ["; đổi chỗ với {0}", "; swapped with {0}"],
  ["{0} · {1} × {2} px · {3} khung hình", "{0} · {1} × {2} px · {3} frames"],
  ["Đang đọc {0}%", "Decoding {0}%"],
  ["{0}×", "{0}×"],
  ["{0} hiện hỗ trợ phát màu trực tiếp. Giữ trang mở khi phát GIF; cấu hình căn ảnh chỉ lưu trên trình duyệt.", "{0} supports direct color streaming. Keep the app open; placement is stored locally."],
  ["Chọn phím {0}", "Select key {0}"],
  ["Đang chiếu ô LED {0}. Các ô LED khác tắt.", "Lighting LED slot {0}. All other slots are off."],
  ["Xem trước {0}", "Preview {0}"],
  ["{0} × {1} px", "{0} × {1} px"],
  ["Chọn GIF {0}", "Choose GIF {0}"],
  ["Minh họa bàn phím AULA WIN60HE với bảng màu {0}", "AULA WIN60HE keyboard illustration with the {0} palette"],
  ["Căn GIF trên {0} phím của {1}. Dùng phím mũi tên để di chuyển, cộng hoặc trừ để đổi kích thước.", "Place a GIF over {0} keys on {1}. Use arrow keys to move and plus/minus to resize."],
  ["Vị trí LED cần từ 0 đến {0}.", "LED position must be between 0 and {0}."],
  ["Ô LED cần từ 0 đến {0}.", "LED slot must be between 0 and {0}."],
  ["Tệp này không dành cho {0}.", "This file is not for {0}."],
];
