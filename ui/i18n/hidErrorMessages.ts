// What the user reads for each error code of the core and the device facade: the code's
// translation key (its English is the dictionary's entry for that key).
export const hidErrorMessages: ReadonlyMap<string, string> = new Map([
  ["HID_FRAME_DEADLINE", "Gửi khung RGB vượt quá 100 ms. Hãy kết nối lại bàn phím."],
  ["HID_PACED_FRAME_DEADLINE", "Gửi khung RGB vượt quá 500 ms. Hãy kết nối lại bàn phím."],
  ["HID_FRAME_RENDER", "Không dựng được khung màu. Hãy mở lại ảnh hoặc GIF."],
  ["HID_PLAYBACK_INTERRUPTED", "Phiên phát đã gián đoạn. Hãy kết nối lại bàn phím để tiếp tục."],
  ["HID_PROTOCOL_UNSUPPORTED", "Firmware hoặc giao thức của thiết bị chưa được hỗ trợ."],
  ["HID_NEWSTAR_REPLY_UNSUPPORTED", "Phản hồi USB của New Star không đúng định dạng được hỗ trợ."],
  ["HID_NEWSTAR_IDENTITY_UNSUPPORTED", "Firmware không trả về thông tin MAD 60 V2 New Star hợp lệ."],
  ["HID_NEWSTAR_MAPPING_UNSUPPORTED", "Bảng ánh xạ LED của firmware New Star không được hỗ trợ."],
  ["HID_IO", "Không thực hiện được thao tác USB. Hãy đóng driver RGB khác, rút/cắm cáp và kết nối lại."],
  ["HID_DESCRIPTOR_UNSUPPORTED", "Giao diện USB của thiết bị chưa được hỗ trợ."],
  ["HID_INVALID_REPORT", "Gói lệnh USB không hợp lệ hoặc ngoài phạm vi phát đèn."],
  ["HID_COMMAND_NOT_ALLOWED", "Gói lệnh USB không hợp lệ hoặc ngoài phạm vi phát đèn."],
  ["HID_DEVICE_UNAVAILABLE", "Không tìm thấy bàn phím được hỗ trợ. Cắm cáp USB và đóng driver RGB khác."],
  ["HID_STALE_SESSION", "Kết nối đã đóng."],
  ["HID_BUSY", "Đang kết nối bàn phím."],
  ["HID_QUEUE_UNAVAILABLE", "Không thực hiện được thao tác USB. Hãy đóng driver RGB khác, rút/cắm cáp và kết nối lại."],
  ["HID_WRITE_TIMEOUT", "Bàn phím chưa phản hồi. Hãy thoát bản EXE và driver RGB khác rồi thử lại."],
]);
