// The texts that, as first written, send the user to another desktop platform: its sign-in, its
// webview runtime, its tray beside the clock. This bundle runs on the Linux platform layer
// (WebKitGTK, an indicator tray that some desktops do not show, where launching Corvessa again brings
// the hidden window back), so these keys are worded for what a user here can do, in both languages.
// Each entry: the key, its Vietnamese text, its English text. Every other text stays as written.
export const platformTexts: ReadonlyMap<string, readonly [vietnamese: string, english: string]> = new Map([
  [
    "Trình duyệt chưa hỗ trợ đọc ảnh động. Hãy cập nhật Chrome hoặc Edge.",
    [
      "Chưa hỗ trợ đọc ảnh động. Hãy cập nhật WebKitGTK của hệ thống.",
      "Animated image decoding is unavailable. Update the system's WebKitGTK.",
    ],
  ],
  [
    "Corvessa sẽ chạy ngầm hệ thống cạnh đồng hồ và tiếp tục phát LED nếu đang phát. Nhấn biểu tượng ở khay để mở lại, hoặc chọn Thoát để đóng hẳn.",
    [
      "Corvessa sẽ chạy ngầm và tiếp tục phát LED nếu đang phát. Để mở lại, dùng biểu tượng Corvessa ở vùng thông báo nếu màn hình nền có, hoặc mở Corvessa thêm lần nữa. Chọn Thoát để đóng hẳn.",
      "Corvessa will keep running in the background and continue any active LED playback. To reopen it, use its icon in the notification area if your desktop shows one, or launch Corvessa again. Choose Quit to exit completely.",
    ],
  ],
  ["Chạy ngầm", ["Chạy ngầm", "Run in background"]],
  ["Khởi động cùng Windows", ["Khởi động khi đăng nhập", "Start when you sign in"]],
  [
    "Tự mở ứng dụng khi đăng nhập Windows. Không tự kết nối USB hoặc phát LED.",
    [
      "Tự mở ứng dụng khi bạn đăng nhập. Không tự kết nối USB hoặc phát LED.",
      "Open the app when you sign in. USB connection and LED playback must be started manually.",
    ],
  ],
  [
    "Không thể đọc hoặc thay đổi khởi động cùng Windows.",
    [
      "Không thể đọc hoặc thay đổi việc khởi động khi đăng nhập.",
      "Could not read or change the start-at-sign-in setting.",
    ],
  ],
]);
