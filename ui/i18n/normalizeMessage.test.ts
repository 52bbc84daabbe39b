import { afterEach, describe, expect, it } from "vitest";
import { localeStore, type Locale } from "./locale";
import { describeError, escapeRegExp, localizeText, normalizeMessage, templatePattern } from "./normalizeMessage";

afterEach(() => {
  localeStore.current = undefined;
});

function inLocale<T>(locale: Locale | undefined, run: () => T): T {
  localeStore.current = locale;
  return run();
}

const ADVICE_VI = "Nếu đèn chưa trở lại, rút/cắm cáp USB để nạp cấu hình đã lưu.";
const ADVICE_EN = "If lighting is not restored, unplug and reconnect USB to load the saved settings.";
const PREVIEW = "[Previewv1 source=TypeError; mode=gif; frame=3; frames=12]";
const NOVA_FULL =
  "[Nova75v9 source=protocol; stage=rgb; io=read; packet=8; frames=12; ms=4000; dataMs=-1; frameMs=35; recoveries=2; end=02/FF]";
const NOVA_SHORT = "[Nova75v7 source=HID_IO; stage=live; io=write; packet=0; frames=1; ms=5; end=??/??]";
const S75 = "[S75v6 frames=10; reads=2; empty=0; bytes=64; end=02/FF; ms=1234]";
const IDENTITY = "[bytes=64; valid=A55A; pid=32B?; leds=?; keys=61; type=3]";
const USB_FAILED_EN = "USB operation failed. Close other RGB drivers, reconnect the cable and try again.";

describe("normalizeMessage", () => {
  it.each([
    // the code table, through each code's key
    ["HID_FRAME_DEADLINE", "The RGB transfer exceeded 100 ms. Reconnect the keyboard."],
    ["HID_PACED_FRAME_DEADLINE", "The RGB transfer exceeded 500 ms. Reconnect the keyboard."],
    ["HID_FRAME_RENDER", "Could not render the lighting frame. Reopen the image or GIF."],
    ["HID_PLAYBACK_INTERRUPTED", "Playback was interrupted. Reconnect the keyboard to continue."],
    ["HID_PROTOCOL_UNSUPPORTED", "The device firmware or protocol is not supported."],
    ["HID_NEWSTAR_REPLY_UNSUPPORTED", "New Star returned an unexpected USB reply."],
    ["HID_NEWSTAR_IDENTITY_UNSUPPORTED", "New Star firmware identity does not match MAD 60 V2."],
    ["HID_NEWSTAR_MAPPING_UNSUPPORTED", "New Star firmware returned an unsupported LED map."],
    ["HID_IO", USB_FAILED_EN],
    ["HID_DESCRIPTOR_UNSUPPORTED", "The device USB interface is not supported."],
    ["HID_INVALID_REPORT", "Invalid USB packet or command outside the lighting allowlist."],
    ["HID_COMMAND_NOT_ALLOWED", "Invalid USB packet or command outside the lighting allowlist."],
    ["HID_DEVICE_UNAVAILABLE", "No supported keyboard found. Connect a USB data cable and close other RGB drivers."],
    ["HID_STALE_SESSION", "Connection closed."],
    ["HID_BUSY", "Connecting to the keyboard."],
    ["HID_QUEUE_UNAVAILABLE", USB_FAILED_EN],
    ["HID_WRITE_TIMEOUT", "The keyboard did not respond. Close other app instances and RGB drivers, then retry."],
  ])("English for the code %s", (code, english) => {
    expect(inLocale("en", () => normalizeMessage(code))).toBe(english);
  });

  it.each<[string, Locale | undefined, string, string | undefined]>([
    ["a key", "en", "Kết nối đã đóng.", "Connection closed."],
    ["an English device text", "vi", "Connection has been closed.", "Kết nối đã đóng."],
    ["an English device text", "en", "Invalid device selection.", "Invalid device selection."],
    ["a finished English text", "vi", "Keyboard disconnected.", "Bàn phím đã ngắt kết nối."],
    ["a desktop wording", "en", "Mở app desktop để kết nối USB native.", "Open the desktop app to connect through native USB."],
    ["a finished template", "vi", "Downloading update: 40%", "Đang tải cập nhật: 40%"],
    ["a finished template", "en", "Chọn phím Esc", "Select key Esc"],
    ["a template over a line break", "en", "Xóa GIF a\nb", "Delete GIF a\nb"],
    ["a template with three fields", "en", "Phản hồi S75 Pro chưa đúng giao thức. Hãy kết nối lại. [lệnh 05; phản hồi 06; trạng thái 00]",
      "S75 Pro returned an unexpected reply. Reconnect. [command 05; reply 06; status 00]"],
    ["the preview tag", "en", `HID_FRAME_RENDER ${PREVIEW}`, `Could not render the lighting frame. Reopen the image or GIF. ${PREVIEW}`],
    ["the preview tag", "vi", `HID_FRAME_RENDER ${PREVIEW}`, `Không dựng được khung màu. Hãy mở lại ảnh hoặc GIF. ${PREVIEW}`],
    // Each frame deadline names the limit that ended it: a Nova75 block's, a paced frame's.
    ["the Nova75 block's deadline", "vi", "HID_FRAME_DEADLINE", "Gửi khung RGB vượt quá 100 ms. Hãy kết nối lại bàn phím."],
    ["a paced frame's deadline", "vi", "HID_PACED_FRAME_DEADLINE", "Gửi khung RGB vượt quá 500 ms. Hãy kết nối lại bàn phím."],
    ["a paced frame's deadline, finished in English", "vi", "The RGB transfer exceeded 500 ms. Reconnect the keyboard.",
      "Gửi khung RGB vượt quá 500 ms. Hãy kết nối lại bàn phím."],
    ["a Nova75 tag after a code", "en", `HID_IO ${NOVA_SHORT}`, `${USB_FAILED_EN} ${NOVA_SHORT}`],
    ["a Nova75 tag after an unknown text", "en", `Lỗi lạ ${NOVA_FULL}`, `Nova75 playback stopped. Reconnect. ${NOVA_FULL}`],
    ["a Nova75 tag after an unknown text", "vi", `Lỗi lạ ${NOVA_FULL}`, `Phiên phát Nova75 đã dừng. Hãy kết nối lại. ${NOVA_FULL}`],
    ["the Nova75 wording", "en", "Nova75 chưa kết thúc khung RGB. Hãy kết nối lại.", "Nova75 is still busy finishing the RGB frame. Reconnect."],
    ["the Nova75 wording", "en", "Nova75 đã ngắt USB. Hãy cắm cáp và kết nối lại.", "Nova75 was disconnected from USB. Reconnect the cable and connect again."],
    ["all Nova75 tags", "en", `Nova75 chưa kết thúc khung RGB. Hãy kết nối lại. [tab ẩn] ${S75} ${NOVA_FULL}`,
      `Nova75 is still busy finishing the RGB frame. Reconnect. [tab ẩn] ${S75} ${NOVA_FULL}`],
    ["S75 Pro tab and S75 tags", "en",
      `Phản hồi S75 Pro chưa đúng giao thức. Hãy kết nối lại. [lệnh 0C; phản hồi 0D; trạng thái FF] [tab hiện] ${S75}`,
      `S75 Pro returned an unexpected reply. Reconnect. [command 0C; reply 0D; status FF] [tab hiện] ${S75}`],
    ["an S75 Pro tab tag", "en", "S75 Pro chưa kết thúc khung RGB. Hãy kết nối lại. [tab không xác định]",
      "S75 Pro is still busy finishing the RGB frame. Reconnect. [tab không xác định]"],
    ["a New Star identity tag", "en", `HID_NEWSTAR_IDENTITY_UNSUPPORTED ${IDENTITY}`, `New Star firmware identity does not match MAD 60 V2. ${IDENTITY}`],
    ["the restore advice", "en", `Kết nối MAD60 đã đóng. ${ADVICE_VI}`, `The MAD60 connection is closed. ${ADVICE_EN}`],
    ["the restore advice after a code", "vi", `HID_WRITE_TIMEOUT ${ADVICE_VI}`,
      `Bàn phím chưa phản hồi. Hãy thoát bản EXE và driver RGB khác rồi thử lại. ${ADVICE_VI}`],
    ["the restore advice alone", "en", ADVICE_VI, ADVICE_EN],
    ["the HERO68 HE advice after its unplug text", "en", "HERO68 HE đã ngắt USB. Nếu đèn chưa trở lại, hãy mở driver AULA để chọn lại hiệu ứng.",
      "HERO68 HE was disconnected from USB. If lighting is not restored, open the AULA driver to select an effect again."],
    ["the HERO68 HE advice after its time-out", "vi", "HERO68 HE chưa phản hồi. Hãy đóng driver AULA và kết nối lại. Nếu đèn chưa trở lại, hãy mở driver AULA để chọn lại hiệu ứng.",
      "HERO68 HE chưa phản hồi. Hãy đóng driver AULA và kết nối lại. Nếu đèn chưa trở lại, hãy mở driver AULA để chọn lại hiệu ứng."],
    ["the HERO68 HE advice after a code", "en", "HID_IO Nếu đèn chưa trở lại, hãy mở driver AULA để chọn lại hiệu ứng.",
      `${USB_FAILED_EN} If lighting is not restored, open the AULA driver to select an effect again.`],
    ["the restore advice after an unknown text", "en", `Kết nối WIN60 SE đã đóng. ${ADVICE_VI}`, undefined],
    ["a text without an English entry", "en", "Kết nối WIN60 SE đã đóng.", undefined],
    ["an unknown code", "en", "HID_SOMETHING_ELSE", undefined],
    ["the empty text", "en", "", undefined],
  ])("%s (%s): %j", (_, locale, message, expected) => {
    expect(inLocale(locale, () => normalizeMessage(message))).toBe(expected);
  });

  // Anything but the exact tag grammar is not a tag, and nothing later recognises these messages.
  it.each([
    ["preview version", "HID_FRAME_RENDER [Previewv2 source=TypeError; mode=gif; frame=3; frames=12]"],
    ["preview source", "HID_FRAME_RENDER [Previewv1 source=DOMException; mode=gif; frame=3; frames=12]"],
    ["preview frame digits", "HID_FRAME_RENDER [Previewv1 source=Error; mode=gif; frame=1234567890; frames=12]"],
    ["preview extra field", "HID_FRAME_RENDER [Previewv1 source=Error; mode=gif; frame=3; frames=12; late=1]"],
    ["Nova75 version", `HID_IO ${NOVA_SHORT.replace("Nova75v7", "Nova75v6")}`],
    ["Nova75 lower-case hex", `HID_IO ${NOVA_FULL.replace("02/FF", "02/ff")}`],
    ["Nova75 extra field", `HID_IO ${NOVA_SHORT.replace("; end=", "; retries=1; end=")}`],
    ["Nova75 dataMs without frameMs", `HID_IO ${NOVA_SHORT.replace("; end=", "; dataMs=4; end=")}`],
    ["Nova75 packet 9", `HID_IO ${NOVA_SHORT.replace("packet=0", "packet=9")}`],
    ["S75 version", `S75 Pro chưa kết thúc khung RGB. Hãy kết nối lại. [tab ẩn] ${S75.replace("S75v6", "S75v7")}`],
    ["S75 lower-case hex", `S75 Pro chưa kết thúc khung RGB. Hãy kết nối lại. [tab ẩn] ${S75.replace("02/FF", "02/Ff")}`],
    ["S75 reads", `S75 Pro chưa kết thúc khung RGB. Hãy kết nối lại. [tab ẩn] ${S75.replace("reads=2", "reads=9")}`],
    ["tab wording", "S75 Pro chưa kết thúc khung RGB. Hãy kết nối lại. [tab hidden]"],
    ["identity lower-case hex", `HID_NEWSTAR_IDENTITY_UNSUPPORTED ${IDENTITY.replace("A55A", "a55a")}`],
    ["identity extra field", `HID_NEWSTAR_IDENTITY_UNSUPPORTED ${IDENTITY.replace("]", "; crc=00]")}`],
    ["identity on another code", `HID_IO ${IDENTITY}`],
  ])("a near-miss tag falls through: %s", (_, message) => {
    expect(inLocale("en", () => normalizeMessage(message))).toBeUndefined();
  });

  it("turns a text finished in one language into the other after a switch", () => {
    const english = inLocale("en", () => normalizeMessage("Đã gán Esc vào ô LED 12. Bấm lưu để áp dụng.") ?? "");
    expect(english).toBe("Assigned Esc to LED slot 12. Save to apply.");
    expect(inLocale("vi", () => normalizeMessage(english))).toBe("Đã gán Esc vào ô LED 12. Bấm lưu để áp dụng.");
  });
});

describe("localizeText and describeError", () => {
  it("localizes data texts and leaves unknown ones as they are", () => {
    localeStore.current = "en";
    expect(localizeText("Layout 75% · 80 phím")).toBe("75% layout · 80 keys");
    expect(localizeText("Shift phải")).toBe("Right Shift");
    expect(localizeText("AULA WIN60 HE")).toBe("AULA WIN60 HE");
    expect(localizeText(undefined)).toBe("");
  });

  it.each<[string, unknown, string]>([
    ["an error's message", new Error("HID_BUSY"), "Connecting to the keyboard."],
    ["a text", "Khung RGB không hợp lệ.", "Invalid RGB frame."],
    ["a DOM exception", new DOMException("Device is closed.", "InvalidStateError"), "Device is closed."],
    ["an unknown message", new Error("K1 đã ngắt kết nối."), "The operation failed. Try again or check the file and USB connection."],
    ["a number", 42, "The operation failed. Try again or check the file and USB connection."],
    ["nothing", undefined, "The operation failed. Try again or check the file and USB connection."],
  ])("describes %s", (_, value, english) => {
    expect(inLocale("en", () => describeError(value))).toBe(english);
  });

  it("gives the generic failure text in Vietnamese before a language is chosen", () => {
    expect(describeError({ message: "HID_IO" })).toBe(
      "Thao tác không thành công. Hãy thử lại hoặc kiểm tra tệp và kết nối USB.",
    );
  });
});

describe("patterns", () => {
  it("escapes exactly the characters that are special in a pattern", () => {
    expect(escapeRegExp(".*+?^${}()|[]\\-/ a")).toBe("\\.\\*\\+\\?\\^\\$\\{\\}\\(\\)\\|\\[\\]\\\\-/ a");
  });

  it("matches a whole text made from the template, fields as short as possible", () => {
    const pattern = templatePattern("{0} · {1} × {2} px · {3} khung hình");
    expect(pattern.exec("a · b.gif · 9 × 3 px · 12 khung hình")?.slice(1)).toEqual(["a", "b.gif · 9", "3", "12"]);
    expect(pattern.test("x · 1 × 2 px · 3 khung hình!")).toBe(false);
    expect(templatePattern("Xóa GIF (a).").test("Xóa GIF (a).")).toBe(true);
    expect(templatePattern("Xóa GIF (a).").test("Xóa GIF (a)x")).toBe(false);
  });
});
