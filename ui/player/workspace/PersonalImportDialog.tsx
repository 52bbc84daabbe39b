// Asks for the name under which a GIF picked from disk is kept in the personal library.
import { Loader2 } from "lucide-react";
import type { FormEvent } from "react";
import { translate } from "../../i18n";
import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  Input,
  darkPalette,
  dialogFocusRing,
  mergeClassNames,
} from "../../kit";
import type { WorkspaceController } from "./useWorkspace";

export function PersonalImportDialog({ workspace }: { workspace: WorkspaceController }) {
  const { importDialog, busy } = workspace;
  const file = importDialog.file;
  const submit = (event: FormEvent) => {
    event.preventDefault();
    void workspace.submitImport();
  };
  return (
    <Dialog open={file !== null} onOpenChange={(open) => !open && workspace.cancelImport()}>
      <DialogContent style={darkPalette} className={mergeClassNames("text-foreground", dialogFocusRing)}>
        <form className="grid gap-4" onSubmit={submit}>
          <DialogHeader>
            <DialogTitle>{translate("Nhập GIF vào thư viện cá nhân")}</DialogTitle>
            <DialogDescription>
              {translate("Đặt tên để dễ tìm và tái sử dụng. Một bản sao GIF sẽ được lưu trên máy này.")}
            </DialogDescription>
          </DialogHeader>
          <label htmlFor="personal-gif-name" className="text-control">
            {translate("Tên GIF")}
          </label>
          <Input
            id="personal-gif-name"
            maxLength={100}
            disabled={busy}
            value={importDialog.name}
            aria-invalid={importDialog.error ? true : undefined}
            aria-describedby={importDialog.error ? "personal-gif-import-error" : undefined}
            onChange={(event) => {
              importDialog.setName(event.currentTarget.value);
              importDialog.setError("");
            }}
          />
          <p className="truncate text-xs text-muted-foreground" title={file?.name}>
            {file?.name}
          </p>
          {importDialog.error && (
            <p id="personal-gif-import-error" role="alert" className="text-sm text-destructive">
              {translate(importDialog.error)}
            </p>
          )}
          <DialogFooter>
            <Button type="button" variant="outline" disabled={busy} onClick={workspace.cancelImport}>
              {translate("Hủy")}
            </Button>
            <Button type="submit" disabled={busy || importDialog.name.trim() === ""}>
              {busy && <Loader2 className="animate-spin" aria-hidden="true" />}
              {busy ? translate("Đang đọc {0}%", [workspace.progress]) : translate("Lưu và sử dụng")}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
