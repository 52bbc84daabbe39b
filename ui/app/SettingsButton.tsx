import { Settings } from "lucide-react";
import { translate } from "../i18n";
import { Button, Dialog, DialogContent, DialogHeader, DialogTitle, dialogFocusRing } from "../kit";
import { LanguageSelect } from "./LanguageSelect";
import { ReportIssueLink } from "./ReportIssueLink";

export interface SettingsButtonProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

// The gear button and the settings dialog; the dialog's content exists only while it is open.
// It holds the language and the issue report until the full settings screen joins it.
export function SettingsButton({ open, onOpenChange }: SettingsButtonProps) {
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
      {open && (
        <DialogContent data-testid="settings-dialog" className={`text-foreground ${dialogFocusRing}`}>
          <DialogHeader>
            <DialogTitle>{label}</DialogTitle>
          </DialogHeader>
          <LanguageSelect />
          <ReportIssueLink />
        </DialogContent>
      )}
    </Dialog>
  );
}
