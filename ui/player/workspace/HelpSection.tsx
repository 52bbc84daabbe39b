// Help and resources for the model: connection advice, how to place a picture, what "Stop" does,
// and the reference layout for making GIFs.
import { Download } from "lucide-react";
import { translate } from "../../i18n";
import type { KeyboardModel } from "../../keyboards/models";
import { Button } from "../../kit";
import { stopNote } from "./stopNotes";

export function HelpSection({ keyboard }: { keyboard: KeyboardModel }) {
  const { reference } = keyboard;
  return (
    <details className="rounded-lg border border-border bg-card p-4">
      <summary className="cursor-pointer text-card-title font-semibold">{translate("Hướng dẫn & tài nguyên")}</summary>
      <div className="mt-3 grid gap-4 text-sm text-muted-foreground md:grid-cols-2">
        <div className="space-y-2">
          <p>
            {translate(
              "Cắm cáp USB có hỗ trợ truyền dữ liệu, thoát GIF Player, AULA CTRL và driver RGB khác. Dùng Chrome hoặc Edge trên máy tính để kết nối.",
            )}
          </p>
          <p>
            {translate(
              "Kéo ảnh để di chuyển, cuộn để đổi kích thước. Chấm tròn là điểm lấy màu LED. Chọn khung ảnh rồi dùng phím mũi tên và dấu cộng / trừ để căn bằng bàn phím.",
            )}
          </p>
          <p>
            {translate("Ảnh được xử lý ngay trên máy và không tải lên website.")} {translate(stopNote(keyboard.id))}
          </p>
        </div>
        <div className="space-y-2">
          <p data-testid="reference-line">
            {"Khung GIF "}
            {keyboard.name}: {reference.width} {translate("×")} {reference.height} {translate("px ·")}{" "}
            {keyboard.keys.length} {translate("phím")}
          </p>
          <div className="flex flex-wrap gap-2">
            <Button asChild variant="outline" size="sm">
              <a href={reference.png} download>
                <Download aria-hidden="true" />
                {translate("Tải khung tham chiếu PNG")}
              </a>
            </Button>
            <Button asChild variant="outline" size="sm">
              <a href={reference.prompt} download>
                <Download aria-hidden="true" />
                {translate("Tải prompt cho AI")}
              </a>
            </Button>
          </div>
          <p>
            {translate(
              "Thư viện chỉ hiện GIF dành cho mẫu bàn phím đang kết nối. Bỏ lớp viền hướng dẫn khi xuất GIF.",
            )}
          </p>
          <p>
            {keyboard.nativeLighting
              ? translate(
                  "Chỉ các hiệu ứng có sẵn được hỗ trợ mới có thể lưu trực tiếp vào bàn phím trong tab Hiệu ứng có sẵn.",
                )
              : translate(
                  "{0} hiện hỗ trợ phát màu trực tiếp. Giữ trang mở khi phát GIF; cấu hình căn ảnh chỉ lưu trên trình duyệt.",
                  [keyboard.name],
                )}
          </p>
        </div>
      </div>
    </details>
  );
}
