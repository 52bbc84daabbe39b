import { Bug } from "lucide-react";
import type { MouseEvent } from "react";
import { invoke, isDesktopShell } from "../bridge/bridge";
import { translate } from "../i18n";
import { Button, toast } from "../kit";
import { useLocale } from "./useLocale";

// The same form the core opens for "open_report_issue".
export const REPORT_ISSUE_URL = "https://forms.corvessa.app/report-issue";

export function ReportIssueLink() {
  useLocale();
  // Inside the desktop shell the link never navigates: the core opens it in the system browser.
  const onClick = (event: MouseEvent<HTMLAnchorElement>) => {
    if (!isDesktopShell) return;
    event.preventDefault();
    invoke("open_report_issue").catch(() => {
      toast.error(translate("Không mở được biểu mẫu báo lỗi. Vui lòng thử lại."));
    });
  };
  return (
    <Button asChild variant="ghost" size="sm" textSize="compact" className="h-auto px-2 py-1 text-muted-foreground">
      <a
        href={REPORT_ISSUE_URL}
        target="_blank"
        rel="noopener noreferrer"
        data-testid="report-issue"
        aria-label={translate("Báo lỗi (mở trong trình duyệt)")}
        onClick={onClick}
      >
        <Bug aria-hidden="true" />
        {translate("Báo lỗi")}
      </a>
    </Button>
  );
}
