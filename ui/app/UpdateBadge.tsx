import { Download } from "lucide-react";
import { translate } from "../i18n";
import { Button } from "../kit";
import type { UpdateController } from "./updateController";
import { updateController } from "./updates";
import { useUpdateState } from "./useUpdateState";

export interface UpdateBadgeProps {
  desktop: boolean;
  onOpen: () => void;
  controller?: UpdateController | undefined;
}

// The header's new-version badge: shown while a version is offered or on its way to being installed.
export function UpdateBadge({ desktop, onOpen, controller = updateController }: UpdateBadgeProps) {
  const { phase, version } = useUpdateState(controller);
  if (!desktop || version === undefined || phase === "installed") return null;
  return (
    <Button
      variant="outline"
      size="sm"
      textSize="compact"
      className="border-sky-500/60 text-sky-300 hover:text-sky-200"
      data-testid="header-update"
      title={translate("Xem cập nhật")}
      aria-haspopup="dialog"
      onClick={onOpen}
    >
      <Download aria-hidden="true" />
      {translate("Có bản mới {0}", [version])}
    </Button>
  );
}
