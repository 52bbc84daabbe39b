// What "Stop" does to each model's lighting, shown in the help section.
const STOP_NOTES: Readonly<Record<string, string>> = {
  "gravastar-k1":
    "Dừng chỉ ngừng truyền màu. Nếu bàn phím giữ màu cuối, dùng phím tắt hoặc driver GravaStar để chọn lại hiệu ứng.",
  "hero68-he":
    "Bấm Dừng trước khi đóng trang để khôi phục đèn đã đọc. Nếu chưa trở lại, mở driver AULA để chọn lại hiệu ứng.",
  "mad60-he-v2": "Bấm Dừng để khôi phục đèn ban đầu trước khi đóng trang. Nếu đèn chưa trở lại, rút/cắm cáp USB.",
  "mad60-he": "Bấm Dừng để khôi phục đèn ban đầu trước khi đóng trang. Nếu đèn chưa trở lại, rút/cắm cáp USB.",
  "aula-s75-pro":
    "Dừng hoặc đóng trang sẽ ngừng truyền RGB. Nếu bàn phím giữ màu cuối, dùng núm xoay hoặc phím tắt đổi hiệu ứng trên bàn phím.",
};

const DEFAULT_STOP_NOTE = "Đóng trang sẽ dừng GIF và trở về hiệu ứng đã lưu trên bàn phím.";

// A translation key.
export function stopNote(modelId: string): string {
  return Object.hasOwn(STOP_NOTES, modelId) ? (STOP_NOTES[modelId] as string) : DEFAULT_STOP_NOTE;
}
