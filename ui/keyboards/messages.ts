// The texts of the adapters and the connection manager: translation keys (the dictionary
// holds their translations, so they stay exactly as written), or a core error code.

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

// The adapters'.
export const ADAPTER_CLOSED = "Connection has been closed.";
export const CONNECTING = "Đang kết nối bàn phím.";
export const NO_WIN60_HE_SELECTED = "Bạn chưa chọn bàn phím WIN 60 HE tương thích.";
export const KEYBOARD_DISCONNECTED = "Bàn phím đã ngắt kết nối.";
export const CONNECTION_NOT_OPEN = "Bàn phím chưa mở kết nối.";
export const KEYBOARD_SILENT = "Bàn phím chưa phản hồi. Hãy thoát bản EXE và driver RGB khác rồi thử lại.";
export const KEYBOARD_NOT_CONNECTED = "Bàn phím chưa được kết nối.";
export const LIGHTING_OPERATION_BUSY = "Đang đọc hoặc lưu đèn. Hãy đợi hoàn tất.";
export const STOPPING_LIGHTING = "Đang dừng đèn. Hãy thử lại sau một lát.";
export const KEYBOARD_UNPLUGGED = "Bàn phím đã ngắt USB.";
export const INVALID_FRAME = "Khung RGB không hợp lệ.";
export const FRAME_NEEDS_132_SLOTS = "Khung màu cần đủ 132 ô LED.";
export const UNPLUGGED_RECONNECT = "Bàn phím đã ngắt USB. Hãy cắm cáp và kết nối lại.";
export const DISCONNECTED = "Đã ngắt kết nối.";

// The HERO68 HE adapter's. They have no English entry: the texts a user of this keyboard sees.
export const HERO68_RECREATE = "Hãy tạo lại kết nối HERO68 HE.";
export const HERO68_NOT_WIRED_INTERFACE = "Chưa xác định được giao diện HERO68 HE có dây (372E:103E).";
export const HERO68_CONNECTION_CLOSED = "Kết nối HERO68 HE đã đóng.";
export const HERO68_SILENT = "HERO68 HE chưa phản hồi. Hãy đóng driver AULA và kết nối lại.";
export const HERO68_NOT_CONNECTED = "HERO68 HE chưa kết nối.";
export const HERO68_INVALID_REPLY = "Phản hồi HERO68 HE không hợp lệ.";
export const HERO68_INVALID_PACKET = "Gói HERO68 HE không hợp lệ.";
export const HERO68_OTHER_EDITION =
  "Mẫu USB này chưa được hỗ trợ. Hiện chỉ nhận HERO68 HE bản có dây; chưa hỗ trợ Air, Mini, Pro hoặc Ultra.";
export const HERO68_INVALID_LIGHTING = "Thông tin đèn HERO68 HE không hợp lệ.";
export const HERO68_CONNECT_FIRST = "Hãy kết nối HERO68 HE trước khi phát.";
export const HERO68_INCOMPLETE_COLOURS = "Bảng màu HERO68 HE không đầy đủ.";
export const HERO68_COLOURS_MISMATCH = "Bảng LED HERO68 HE không khớp yêu cầu.";
export const HERO68_INVALID_FRAME = "Khung RGB HERO68 HE không hợp lệ.";
export const HERO68_FRAME_NEEDS_68_SLOTS = "Khung RGB HERO68 HE cần đủ 68 ô LED.";
export const HERO68_UNPLUGGED = "HERO68 HE đã ngắt USB.";
export const HERO68_DISCONNECTED = "Đã đóng kết nối HERO68 HE.";
export const HERO68_UNREACHABLE = "Không giao tiếp được với HERO68 HE.";
export const HERO68_LIGHTING_NOT_RESTORED = "Nếu đèn chưa trở lại, hãy mở driver AULA để chọn lại hiệu ứng.";
// The WIN60 SE adapter's.
export const WIN60_SE_NOT_READY = "Kết nối WIN60 SE chưa sẵn sàng.";
export const WIN60_SE_NOT_RECOGNISED = "Chưa xác định được WIN60 SE có dây (38A6:291A).";
export const WIN60_SE_CLOSED = "Kết nối WIN60 SE đã đóng.";
export const WIN60_SE_SILENT = "WIN60 SE chưa phản hồi. Hãy đóng AULA HUB và driver RGB khác rồi kết nối lại.";
export const WIN60_SE_NOT_CONNECTED = "WIN60 SE chưa kết nối.";
export const WIN60_SE_BAD_REQUEST = "Lệnh đọc WIN60 SE không hợp lệ.";
export const WIN60_SE_SHORT_REPLY = "Phản hồi WIN60 SE cần đủ 64 byte.";
export const WIN60_SE_WRONG_IDENTITY =
  "Hiện chỉ nhận WIN60 SE đúng board ở chế độ bàn phím; không nhận bootloader hoặc mẫu HE/Pro/Max.";
export const WIN60_SE_BAD_ZONES = "Vùng LED WIN60 SE không hợp lệ.";
export const WIN60_SE_ZONE_SIZE = "Kích thước vùng LED WIN60 SE chưa được hỗ trợ.";
export const WIN60_SE_BAD_LED_MAP = "Sơ đồ LED WIN60 SE không hợp lệ.";
export const WIN60_SE_LED_MAP_LAYOUT = "Sơ đồ LED WIN60 SE chưa khớp layout 61 phím và 5 LED Space.";
export const WIN60_SE_LED_MAP_SINGLE = "Sơ đồ LED WIN60 SE chưa khớp đèn đơn trên từng phím.";
export const WIN60_SE_BAD_LIGHTING = "Thông tin đèn WIN60 SE không hợp lệ.";
export const WIN60_SE_CONNECT_FIRST = "Hãy kết nối WIN60 SE trước.";
export const WIN60_SE_START_STOPPED = "Đã dừng phát WIN60 SE.";
export const WIN60_SE_LIGHTING_OFF =
  "Đèn WIN60 SE đang tắt hoặc độ sáng bằng 0. Hãy bật đèn trên bàn phím hoặc AULA HUB rồi thử lại.";
export const WIN60_SE_FRAME_SIZE = "Khung WIN60 SE cần đủ màu cho 61 phím.";
export const WIN60_SE_BAD_FRAME = "Khung RGB WIN60 SE không hợp lệ.";
export const WIN60_SE_UNPLUGGED = "WIN60 SE đã ngắt USB. Hãy cắm cáp và kết nối lại.";
export const WIN60_SE_FAILED = "Không giao tiếp được với WIN60 SE.";
// The MAD60 HE adapter's. The two with {0} are filled in by the adapter; the dictionary
// translates them as templates.
export const MAD60_RECREATE = "Hãy tạo lại kết nối MAD60.";
export const MAD60_NOT_IDENTIFIED = "Chưa xác định được MAD60 HE {0}.";
export const MAD60_ORIGINAL_IDS = "thường (373B:105D / 373B:1054)";
export const MAD60_V2_IDS = "V2 (373B:1120)";
export const MAD60_OPEN_FAILED = "Chưa mở được MAD60. Hãy đóng driver khác.";
export const MAD60_CONNECTION_CLOSED = "Kết nối MAD60 đã đóng.";
export const MAD60_PROTOCOL_UNSUPPORTED = "Firmware MAD60 dùng giao thức {0}; hiện chỉ hỗ trợ giao thức 9.";
export const MAD60_NOT_CONNECTED = "MAD60 chưa kết nối.";
export const MAD60_SILENT = "MAD60 chưa phản hồi. Hãy đóng FGG HUB và driver RGB khác rồi kết nối lại.";
export const MAD60_REPLY_NEEDS_32_BYTES = "Phản hồi MAD60 cần đủ 32 byte.";
export const MAD60_PACING_NOT_READY = "Nhịp gửi MAD60 chưa sẵn sàng.";
export const MAD60_CONNECT_FIRST = "Hãy kết nối MAD60 trước khi phát.";
export const MAD60_INVALID_FRAME = "Khung RGB MAD60 không hợp lệ.";
export const MAD60_FRAME_NEEDS_70_SLOTS = "Khung RGB MAD60 cần đủ 70 ô LED.";
export const MAD60_INVALID_INFORMATION = "Thông tin đèn MAD60 không hợp lệ.";
export const MAD60_CLOSED = "Đã đóng kết nối MAD60.";
export const MAD60_UNPLUGGED = "MAD60 đã ngắt USB. Hãy cắm cáp và kết nối lại.";
export const MAD60_UNREACHABLE = "Không giao tiếp được với MAD60 HE.";
// Follows every failure's text: the keyboard is left as the failure found it.
export const MAD60_RESTORE_ADVICE = "Nếu đèn chưa trở lại, rút/cắm cáp USB để nạp cấu hình đã lưu.";
// The New Star adapter's: bare codes, which the text layer words for the user (its time-out,
// cancellation and frame-size failures are the facade's own codes, from device/hidErrors).
export const NEWSTAR_BUSY = "HID_BUSY";
export const NEWSTAR_NOT_RECOGNISED = "HID_DESCRIPTOR_UNSUPPORTED";
export const NEWSTAR_CLOSED = "HID_STALE_SESSION";
export const NEWSTAR_REPLY_UNSUPPORTED = "HID_NEWSTAR_REPLY_UNSUPPORTED";
// Followed by one blank and the identity's diagnostic tag.
export const NEWSTAR_IDENTITY_UNSUPPORTED = "HID_NEWSTAR_IDENTITY_UNSUPPORTED";
export const NEWSTAR_MAPPING_UNSUPPORTED = "HID_NEWSTAR_MAPPING_UNSUPPORTED";
// The S75 Pro and Nova75 adapter's. On the Nova75 the adapter puts "Nova75" for "S75 Pro" in
// them, except in the three it raises as they are (recreate, connect first, frame size). The
// two with placeholders are templates the adapter fills in.
export const S75_RECREATE = "Hãy tạo lại kết nối S75 Pro bằng nút kết nối USB.";
export const S75_NOT_WIRED = "Chưa xác định được AULA S75 Pro ở chế độ có dây.";
export const S75_OPEN_FAILED = "Chưa mở được S75 Pro. Hãy đóng driver khác và kết nối lại.";
export const S75_CONNECTION_CLOSED = "Kết nối S75 Pro đã đóng.";
export const S75_SILENT = "S75 Pro chưa phản hồi. Hãy đóng driver khác, rút/cắm cáp USB và kết nối lại. [{0}; tab {1}]";
export const S75_SHORT_REPLY = "Phản hồi S75 Pro cần đủ 64 byte. Hãy đóng driver khác và kết nối lại.";
export const S75_BAD_ACK = "Phản hồi S75 Pro chưa đúng giao thức. Hãy kết nối lại. [lệnh {0}; phản hồi {1}; trạng thái {2}]";
export const S75_BUSY = "S75 Pro đang bận. Hãy đóng driver khác và kết nối lại.";
export const S75_LED_READS_UNFINISHED = "S75 Pro chưa kết thúc đọc LED. Hãy kết nối lại.";
export const S75_FRAME_BUSY = "S75 Pro chưa kết thúc khung RGB. Hãy kết nối lại.";
export const S75_CONNECT_FIRST = "Hãy kết nối S75 Pro trước khi phát đèn.";
export const S75_FRAME_SIZE = "Khung RGB của S75 Pro cần đủ 80 phím.";
export const S75_UNPLUGGED = "S75 Pro đã ngắt USB. Hãy cắm cáp và kết nối lại.";
export const S75_CLOSED = "Đã đóng kết nối S75 Pro.";
export const S75_UNREACHABLE = "Không giao tiếp được với AULA S75 Pro.";
// The identity probe of the F75 and K1 interface.
export const IDENTITY_SILENT = "Bàn phím chưa phản hồi nhận dạng. Hãy đóng driver khác và thử lại qua USB.";
export const IDENTITY_CLOSED = "Đã đóng kết nối bàn phím.";
export const IDENTITY_UNREADABLE = "Chưa đọc được nhận dạng bàn phím. Hãy đóng driver khác và kết nối lại qua cáp USB.";
export const IDENTITY_UNSUPPORTED = "Firmware hoặc mẫu bàn phím này chưa được hỗ trợ. K1 Pro, Lite, JP và DE chưa được hỗ trợ.";
// The F75 adapter's. The one with {0}..{2} is filled in by the adapter: the reply's length,
// its first bytes and its configuration trailer.
export const F75_NOT_READY = "Kết nối F75 chưa sẵn sàng.";
export const F75_NOT_RECOGNISED = "Chưa xác định được AULA F75 thường qua cáp USB.";
export const F75_SILENT = "F75 chưa phản hồi. Hãy đóng driver khác, chọn chế độ có dây và kết nối lại.";
export const F75_BAD_CONFIG =
  "Phản hồi F75 chưa đúng định dạng được hỗ trợ. Chưa bật phát đèn. [{0} byte; header {1}; cuối cấu hình {2}]";
export const F75_USB_LOST = "F75 đã ngắt USB.";
export const F75_UNPLUGGED = "F75 đã ngắt USB. Hãy cắm cáp và kết nối lại.";
export const F75_NOT_CONNECTED = "F75 chưa kết nối.";
export const F75_CONNECT_FIRST = "Hãy kết nối F75 trước.";
export const F75_BAD_FRAME = "Khung RGB của F75 không hợp lệ.";
export const F75_CLOSED = "Đã đóng kết nối F75.";
export const F75_UNREACHABLE = "Không giao tiếp được với AULA F75.";
// The GravaStar K1 adapter's.
export const K1_NOT_READY = "Kết nối K1 chưa sẵn sàng.";
export const K1_NOT_RECOGNISED = "Chưa xác định được GravaStar Mercury K1 thường qua cáp USB.";
export const K1_WRONG_KEYBOARD = "Thiết bị được chọn không phải GravaStar Mercury K1 thường.";
export const K1_CLOSED = "Đã đóng kết nối K1.";
export const K1_CONNECT_FIRST = "Hãy kết nối K1 và chờ dừng đèn trước khi phát.";
export const K1_BAD_FRAME = "Khung RGB K1 cần đủ 126 ô LED.";
export const K1_DISCONNECTED = "K1 đã ngắt kết nối.";
export const K1_FRAME_SILENT = "K1 chưa nhận được khung màu. Hãy đóng driver khác và kết nối lại.";
export const K1_UNPLUGGED = "K1 đã ngắt USB. Hãy cắm cáp và kết nối lại.";
export const K1_UNREACHABLE = "Không giao tiếp được với GravaStar K1.";
