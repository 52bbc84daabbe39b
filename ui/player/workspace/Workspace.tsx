// The player's main screen for one keyboard model and one device.
import { FolderOpen, Loader2, Play, Square, Eye, Lightbulb, Upload, Download } from "lucide-react";
import { useEffect, useRef, type ChangeEvent } from "react";
import { describeError, localizeText, translate } from "../../i18n";
import { Button } from "../../kit";
import { LedCalibrationDialog } from "../calibration";
import { KeyboardPreview } from "../engine";
import { ExperimentalBadge } from "./ExperimentalBadge";
import { HelpSection } from "./HelpSection";
import { GifLibrary, PersonalGifLibrary } from "../library";
import { PersonalImportDialog } from "./PersonalImportDialog";
import { PlacementSection } from "./PlacementSection";
import { PlaybackSection } from "./PlaybackSection";
import { useWorkspace, type WorkspaceController, type WorkspaceProps } from "./useWorkspace";

const PICTURE_TYPES = ".gif,.png,.jpg,.jpeg,.webp,.bmp";
const PROFILE_TYPES = ".json,application/json";

function statusText(workspace: WorkspaceController): string {
  if (workspace.mode === "gif") return translate("Đang phát lên bàn phím");
  if (workspace.mode === "solid") return translate("Đang thử màu đơn");
  if (workspace.playing) return translate("Đang xem trước");
  if (workspace.animation) return translate("Đã tạm dừng");
  return translate("Chưa chọn ảnh");
}

// Takes the chosen file and clears the input, so that choosing the same file again still counts.
function takeFile(event: ChangeEvent<HTMLInputElement>): File | undefined {
  const file = event.currentTarget.files?.[0];
  event.currentTarget.value = "";
  return file;
}

export function Workspace(props: WorkspaceProps) {
  const workspace = useWorkspace(props);
  const { keyboard, snapshot, animation, busy, starting } = workspace;
  const heading = useRef<HTMLHeadingElement>(null);
  const pictureInput = useRef<HTMLInputElement>(null);
  const profileInput = useRef<HTMLInputElement>(null);

  useEffect(() => {
    const focused = document.activeElement;
    if (!focused || focused === document.body) heading.current?.focus({ preventScroll: true });
  }, []);

  const selectedKey = workspace.pictureKey || undefined;
  const idle = workspace.mode === "none" && !workspace.playing;
  const previewWidth = `min(900px, max(600px, calc((100dvh - 430px) * ${keyboard.columns} / ${keyboard.rows})))`;

  return (
    <div
      data-testid="workspace"
      data-state={snapshot.state}
      data-mode={workspace.mode}
      data-playing={String(workspace.playing)}
      data-animation={animation?.name ?? ""}
      data-animation-duration={animation?.duration ?? 0}
      data-zoom={workspace.placement.zoom}
      className="mx-auto w-full max-w-[1600px] space-y-4 pb-6 text-foreground"
    >
      {snapshot.error && (
        <p role="alert" className="rounded-md border border-destructive-border bg-destructive-soft p-3 text-sm text-destructive">
          {describeError(snapshot.error)}
        </p>
      )}

      <section aria-labelledby="keyboard-preview-title" className="space-y-2 rounded-lg border border-border bg-card p-4">
        <h2 id="keyboard-preview-title" ref={heading} tabIndex={-1} className="sr-only">
          {translate("Xem trước bàn phím")}
        </h2>
        <div className="flex flex-wrap items-center gap-3">
          <span className="font-semibold">{localizeText(keyboard.layoutLabel)}</span>
          <ExperimentalBadge keyboard={keyboard} connected={snapshot.connected} />
          <span role="status" className="text-sm text-muted-foreground">
            {statusText(workspace)}
          </span>
          <Button
            data-testid="check-leds"
            variant="outline"
            size="sm"
            className="ml-auto"
            disabled={busy || starting}
            onClick={() => workspace.calibration.setOpen(true)}
          >
            <Lightbulb aria-hidden="true" />
            {translate("Kiểm tra LED")}
          </Button>
        </div>
        <div className="mx-auto w-full lg:min-w-[600px]" style={{ maxWidth: previewWidth }}>
          <KeyboardPreview
            model={workspace.model}
            keyboard={keyboard}
            connection={workspace.connection}
            onPlacement={workspace.setPlacement}
            onFailure={workspace.onFailure}
            onClockFallback={workspace.onClockFallback}
          />
        </div>
        <div className="flex flex-wrap justify-between gap-2 text-xs text-muted-foreground">
          <span id="keyboard-config-preview-help">{translate("Kéo để di chuyển · Cuộn để thu phóng")}</span>
          {animation ? (
            <span className="min-w-0 truncate" title={animation.name}>
              {translate("{0} · {1} × {2} px · {3} khung hình", [
                animation.name,
                animation.width,
                animation.height,
                animation.frames.length,
              ])}
            </span>
          ) : (
            <span>{translate("Chọn GIF hoặc ảnh để bắt đầu xem trước")}</span>
          )}
        </div>
        {workspace.clockFallback && (
          <p role="status" className="text-xs text-warning">
            {translate(
              "Trình duyệt đang dùng bộ định thời dự phòng. Nếu phát nền bị chậm, hãy giữ tab này ở phía trước.",
            )}
          </p>
        )}
      </section>

      <section aria-labelledby="picture-toolbar-title" className="flex flex-wrap items-center gap-2">
        <h2 id="picture-toolbar-title" className="mr-2 font-semibold">
          {translate("GIF & hình ảnh")}
        </h2>
        <input
          ref={pictureInput}
          type="file"
          hidden
          accept={PICTURE_TYPES}
          aria-label={translate("Chọn ảnh GIF từ máy tính")}
          onChange={(event) => {
            const file = takeFile(event);
            if (file) workspace.chooseFile(file);
          }}
        />
        <Button disabled={busy || starting} onClick={() => pictureInput.current?.click()}>
          {busy ? <Loader2 className="animate-spin" aria-hidden="true" /> : <FolderOpen aria-hidden="true" />}
          {!busy
            ? translate("Chọn GIF / ảnh")
            : workspace.downloading && !workspace.decoding
              ? translate("Đang tải GIF…")
              : translate("Đang đọc {0}%", [workspace.progress])}
        </Button>
        <Button
          data-testid="preview"
          variant="outline"
          disabled={!animation || busy || starting}
          onClick={() => void workspace.preview()}
        >
          <Eye aria-hidden="true" />
          {translate("Xem trước")}
        </Button>
        <Button
          data-testid="play"
          disabled={!snapshot.connected || !animation || busy || starting}
          onClick={() => void workspace.startOutput("gif")}
        >
          {starting ? <Loader2 className="animate-spin" aria-hidden="true" /> : <Play aria-hidden="true" />}
          {translate("Phát lên bàn phím")}
        </Button>
        <Button data-testid="stop" variant="secondary" disabled={idle} onClick={() => void workspace.stopOutput()}>
          <Square aria-hidden="true" />
          {translate("Dừng")}
        </Button>
      </section>

      <div id="gif-panels" className="grid gap-4 md:grid-cols-2 xl:grid-cols-3">
        <GifLibrary
          keyboard={keyboard}
          disabled={busy || starting}
          selectedKey={selectedKey}
          onSelect={(item) => void workspace.selectCatalogItem(item)}
        >
          <PersonalGifLibrary
            revision={workspace.libraryRevision}
            disabled={busy || starting}
            selectedKey={selectedKey}
            onSelect={(file) => void workspace.openImage(file)}
          />
        </GifLibrary>
        <PlacementSection workspace={workspace} />
        <PlaybackSection workspace={workspace} />
      </div>

      <HelpSection keyboard={keyboard} />

      <div className="flex flex-wrap items-center gap-2 text-sm text-muted-foreground">
        <p className="mr-auto">{translate("Căn GIF và bảng LED được lưu trên trình duyệt này.")}</p>
        <input
          ref={profileInput}
          type="file"
          hidden
          accept={PROFILE_TYPES}
          aria-label={translate("Nhập cấu hình bàn phím")}
          onChange={(event) => {
            const file = takeFile(event);
            if (file) void workspace.importProfile(file);
          }}
        />
        <Button variant="outline" size="sm" disabled={busy || starting} onClick={() => profileInput.current?.click()}>
          <Upload aria-hidden="true" />
          {translate("Nhập cấu hình")}
        </Button>
        <Button variant="outline" size="sm" onClick={workspace.exportProfile}>
          <Download aria-hidden="true" />
          {translate("Xuất cấu hình")}
        </Button>
      </div>

      <PersonalImportDialog workspace={workspace} />
      <LedCalibrationDialog
        calibration={workspace.calibration}
        keyboard={keyboard}
        mode={workspace.mode}
        starting={starting}
      />
    </div>
  );
}
