// The picture's placement: fit, scale, offsets, flips, trim and the per-key colour view.
import { RotateCcw, Save } from "lucide-react";
import type { ReactNode } from "react";
import { translate } from "../../i18n";
import { Button, Select, Slider, formatPercent } from "../../kit";
import { DEFAULT_PLACEMENT, type FitMode, type Placement } from "../placement";
import type { WorkspaceController } from "./useWorkspace";

function Check({ checked, onChange, children }: { checked: boolean; onChange: (checked: boolean) => void; children: ReactNode }) {
  return (
    <label className="flex items-center gap-2 text-control">
      <input type="checkbox" className="size-4 accent-primary" checked={checked} onChange={(event) => onChange(event.currentTarget.checked)} />
      {children}
    </label>
  );
}

export function PlacementSection({ workspace }: { workspace: WorkspaceController }) {
  const { placement, setPlacement } = workspace;
  const change = (fields: Partial<Placement>) => setPlacement({ ...placement, ...fields });
  return (
    <section aria-labelledby="placement-title" className="space-y-3 rounded-lg border border-border bg-card p-4">
      <h2 id="placement-title" className="text-card-title font-semibold">
        {translate("Căn chỉnh GIF")}
      </h2>
      <label className="block text-control">
        {translate("Kiểu lấp khung")}
        <Select value={placement.fit} onChange={(event) => change({ fit: event.currentTarget.value as FitMode })}>
          <option value="contain">{translate("Giữ tỉ lệ")}</option>
          <option value="cover">{translate("Phủ đầy khung")}</option>
          <option value="stretch">{translate("Kéo giãn")}</option>
        </Select>
      </label>
      <Slider label={translate("Kích thước")} value={placement.zoom} min={25} max={500} format={formatPercent} onChange={(zoom) => change({ zoom })} />
      <Slider label={translate("Trái / phải")} value={placement.x} min={-250} max={250} format={formatPercent} onChange={(x) => change({ x })} />
      <Slider label={translate("Lên / xuống")} value={placement.y} min={-250} max={250} format={formatPercent} onChange={(y) => change({ y })} />
      <div className="grid grid-cols-2 gap-2">
        <Check checked={placement.mirror} onChange={(mirror) => change({ mirror })}>
          {translate("Lật ngang")}
        </Check>
        <Check checked={placement.flipY} onChange={(flipY) => change({ flipY })}>
          {translate("Lật dọc")}
        </Check>
        <Check checked={placement.trim} onChange={(trim) => change({ trim })}>
          {translate("Bỏ viền trống")}
        </Check>
        <Check checked={!workspace.imageView} onChange={(perKey) => workspace.setImageView(!perKey)}>
          {translate("Màu từng phím")}
        </Check>
      </div>
      <div className="flex flex-wrap gap-2">
        <Button
          variant="outline"
          size="sm"
          aria-label={translate("Đặt lại căn ảnh")}
          onClick={() => setPlacement({ ...DEFAULT_PLACEMENT })}
        >
          <RotateCcw aria-hidden="true" />
          {translate("Đặt lại")}
        </Button>
        <Button size="sm" disabled={!workspace.animation} onClick={workspace.savePlacement}>
          <Save aria-hidden="true" />
          {translate("Lưu căn GIF trên máy")}
        </Button>
      </div>
    </section>
  );
}
