// LED properties: brightness, saturation, speed, advanced sampling and the solid-colour test.
import { translate } from "../../i18n";
import type { Rgb } from "../../keyboards/models";
import { Button, Select, Slider, formatPercent } from "../../kit";
import type { SamplingMode } from "../placement";
import type { WorkspaceController } from "./useWorkspace";

const SOLID_COLORS: readonly (readonly [label: string, color: Rgb])[] = [
  ["Đỏ", [255, 0, 0]],
  ["Xanh lá", [0, 255, 0]],
  ["Xanh dương", [0, 0, 255]],
];

export function PlaybackSection({ workspace }: { workspace: WorkspaceController }) {
  const { placement, setPlacement } = workspace;
  const connected = workspace.snapshot.connected;
  return (
    <section aria-labelledby="playback-title" className="space-y-3 rounded-lg border border-border bg-card p-4">
      <h2 id="playback-title" className="text-card-title font-semibold">
        {translate("Thuộc tính LED")}
      </h2>
      <Slider label={translate("Độ sáng")} value={workspace.brightness} min={0} max={100} format={formatPercent} onChange={workspace.setBrightness} />
      <Slider
        label={translate("Độ đậm màu")}
        value={placement.saturation}
        min={0}
        max={200}
        format={formatPercent}
        onChange={(saturation) => setPlacement({ ...placement, saturation })}
      />
      <Slider
        label={translate("Tốc độ")}
        value={workspace.speed}
        min={0.25}
        max={3}
        step={0.05}
        format={(value) => translate("{0}×", [value.toFixed(2)])}
        onChange={workspace.setSpeed}
      />
      <details className="rounded-md border border-border-subtle p-3">
        <summary className="cursor-pointer text-control font-medium">{translate("Lấy màu nâng cao")}</summary>
        <div className="mt-3 space-y-3">
          <label className="block text-control">
            {translate("Lấy màu")}
            <Select
              value={placement.sampling}
              onChange={(event) => setPlacement({ ...placement, sampling: event.currentTarget.value as SamplingMode })}
            >
              <option value="median">{translate("Màu nền ô phím")}</option>
              <option value="point">{translate("Điểm giữa LED")}</option>
            </Select>
          </label>
          <p className="text-xs text-muted-foreground">
            {translate("Màu nền ô phím giảm ảnh hưởng của chữ sáng nhỏ. Với hiệu ứng chấm nhỏ, chọn Điểm giữa LED.")}
          </p>
          <Slider
            label={translate("Ngưỡng tắt vùng tối")}
            value={placement.blackLevel}
            min={0}
            max={96}
            format={(value) => String(Math.round(value))}
            onChange={(blackLevel) => setPlacement({ ...placement, blackLevel })}
          />
          <p className="text-xs text-muted-foreground">
            {translate("Tăng ngưỡng để tắt nền tối; hạ ngưỡng để giữ chi tiết mờ.")}
          </p>
        </div>
      </details>
      <details className="rounded-md border border-border-subtle p-3">
        <summary className="cursor-pointer text-control font-medium">{translate("Kiểm tra bằng màu đơn")}</summary>
        <div className="mt-3 flex flex-wrap gap-2">
          {SOLID_COLORS.map(([label, color]) => (
            <Button
              key={label}
              variant="outline"
              size="sm"
              disabled={!connected || workspace.starting}
              onClick={() => void workspace.startOutput("solid", color)}
            >
              <span aria-hidden="true" className="size-3 rounded-full" style={{ backgroundColor: `rgb(${color.join(",")})` }} />
              {translate(label)}
            </Button>
          ))}
        </div>
      </details>
      <p className="text-xs text-muted-foreground">
        {translate("Giữ trang mở để phát GIF. Căn chỉnh được lưu trên trình duyệt, không lưu GIF vào bộ nhớ bàn phím.")}
      </p>
    </section>
  );
}
