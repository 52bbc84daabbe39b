// The manager's own failure texts: translation keys, or a core error code.

export const NOT_READY = "Kết nối bàn phím chưa sẵn sàng.";
export const NO_DESKTOP_HID = "Hãy dùng Chrome hoặc Edge trên máy tính để kết nối USB.";
export const CONNECTION_CLOSED = "Kết nối đã đóng.";
export const UNSUPPORTED_MODEL =
  "Chưa xác định được mẫu bàn phím được hỗ trợ. Hãy chọn AULA WIN60HE, WIN68 HE thường, WIN60 SE, F75 thường, S75 Pro, MAD60 HE thường (105D/1054), MAD60 HE V2, HERO68 HE hoặc GravaStar K1 thường ở chế độ có dây; đầu thu 2.4G chưa được hỗ trợ.";
export const NO_KEYBOARD_CHOSEN = "Bạn chưa chọn bàn phím. Bấm kết nối USB để thử lại.";
export const UNSUPPORTED_INTERFACE =
  "Giao diện USB của bàn phím này chưa được hỗ trợ. Hãy thu thập thông tin USB để kiểm tra.";
export const COULD_NOT_CONNECT = "Không kết nối được bàn phím.";
export const CONNECT_FIRST = "Hãy kết nối bàn phím trước.";
// A recognised keyboard whose adapter (or identity probe) this build does not have yet. The
// core's code for an unsupported protocol; users read "The device firmware or protocol is not
// supported."
export const NOT_SUPPORTED_YET = "HID_PROTOCOL_UNSUPPORTED";
