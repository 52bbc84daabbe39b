// The settings dialog's content: created each time the settings open, so the version and the
// start-at-login state are asked again on every opening.
import { RefreshCw } from "lucide-react";
import { useEffect, useState } from "react";
import { invoke } from "../bridge/bridge";
import { UsbDiagnosticsPanel } from "../device/UsbDiagnosticsPanel";
import { translate } from "../i18n";
import { Button, DialogContent, DialogDescription, DialogHeader, DialogTitle, dialogFocusRing } from "../kit";
import { AutostartSwitch } from "./AutostartSwitch";
import { ContactLinks } from "./ContactLinks";
import { DonationCard } from "./DonationCard";
import { LanguageSelect } from "./LanguageSelect";
import { ReportIssueLink } from "./ReportIssueLink";
import { useLocale } from "./useLocale";

// The interface's own version; shown until the platform answers with the program's.
export const FRONTEND_VERSION = "0.1.8";

export interface SettingsDialogProps {
  desktop: boolean;
  // Closes the settings and opens the update dialog.
  onCheckUpdates: () => void;
}

const sectionTitle = "text-control font-semibold";

export function SettingsDialog({ desktop, onCheckUpdates }: SettingsDialogProps) {
  useLocale();
  const [version, setVersion] = useState(FRONTEND_VERSION);

  useEffect(() => {
    if (!desktop) return;
    let current = true;
    invoke("app:version").then(
      (answer) => {
        if (current && typeof answer === "string" && answer !== "") setVersion(answer);
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, [desktop]);

  return (
    <DialogContent
      data-testid="settings-dialog"
      className={`max-w-[500px] grid-rows-[auto_minmax(0,1fr)] overflow-hidden text-foreground ${dialogFocusRing}`}
    >
      <DialogHeader>
        <DialogTitle>{translate("Cài đặt")}</DialogTitle>
        <DialogDescription className="sr-only">Corvessa</DialogDescription>
      </DialogHeader>
      <div data-testid="settings-scroll-content" className="-mr-3 grid gap-5 overflow-y-auto pr-3 [scrollbar-gutter:stable]">
        <section data-testid="settings-general" aria-labelledby="settings-general" className="grid gap-3">
          <h3 id="settings-general" className={sectionTitle}>
            {translate("Chung")}
          </h3>
          <div className="[&>label]:flex [&>label]:items-center [&>label]:justify-between [&>label]:gap-3 [&_select]:w-44 [&>label>span]:mt-0">
            <LanguageSelect />
          </div>
          <AutostartSwitch desktop={desktop} />
        </section>
        <section data-testid="settings-application" aria-labelledby="settings-application" className="grid gap-2 border-t pt-4">
          <h3 id="settings-application" className={sectionTitle}>
            {translate("Ứng dụng")}
          </h3>
          <div className="flex flex-wrap items-center gap-2">
            <Button variant="ghost" size="sm" textSize="compact" data-testid="update-control" onClick={onCheckUpdates}>
              <RefreshCw aria-hidden="true" />
              {translate("Kiểm tra cập nhật")}
            </Button>
            <ReportIssueLink />
          </div>
          <div className="flex items-center justify-between gap-3 text-control">
            <span>{translate("Giới thiệu Corvessa")}</span>
            <span data-testid="app-version" className="font-mono text-muted-foreground">
              v{version}
            </span>
          </div>
        </section>
        <section data-testid="settings-contact" aria-labelledby="settings-contact" className="border-t pt-4">
          <ContactLinks />
        </section>
        <section data-testid="settings-donation" aria-labelledby="settings-donation">
          <DonationCard />
        </section>
        <section data-testid="settings-support" aria-labelledby="settings-support" className="grid gap-2 border-t pt-4">
          <h3 id="settings-support" className={sectionTitle}>
            {translate("Hỗ trợ thiết bị")}
          </h3>
          <UsbDiagnosticsPanel desktop={desktop} />
        </section>
      </div>
    </DialogContent>
  );
}
