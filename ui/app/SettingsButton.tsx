import { Settings } from "lucide-react";
import { translate } from "../i18n";
import { Button, Dialog } from "../kit";
import { SettingsDialog } from "./SettingsDialog";

export interface SettingsButtonProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  desktop: boolean;
  onCheckUpdates: () => void;
}

// The gear button and the settings dialog; the dialog's content exists only while it is open.
export function SettingsButton({ open, onOpenChange, desktop, onCheckUpdates }: SettingsButtonProps) {
  const label = translate("Cài đặt");
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <Button
        variant="ghost"
        size="icon"
        className="size-9"
        data-testid="settings"
        title={label}
        aria-label={label}
        onClick={() => onOpenChange(true)}
      >
        <Settings aria-hidden="true" />
      </Button>
      {open && <SettingsDialog desktop={desktop} onCheckUpdates={onCheckUpdates} />}
    </Dialog>
  );
}
