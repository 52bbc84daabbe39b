// The three ways to reach us. Inside the desktop shell the core opens the same links in the
// system's handler; the page itself never navigates there.
import { ExternalLink, Globe, Mail, Music2, type LucideIcon } from "lucide-react";
import type { MouseEvent } from "react";
import { invoke, isDesktopShell } from "../bridge/bridge";
import { translate } from "../i18n";
import { toast } from "../kit";
import { useLocale } from "./useLocale";

export type ContactKind = "tiktok" | "website" | "email";

interface ContactRow {
  kind: ContactKind;
  // Fixed texts, the same in every language.
  label: string;
  value: string;
  href: string;
  // Web pages open in a new browsing context; the mail link is followed in place.
  newContext: boolean;
  icon: LucideIcon;
}

// The same targets the core opens for "open_contact_link".
export const CONTACT_ROWS: readonly ContactRow[] = [
  {
    kind: "tiktok",
    label: "TikTok",
    value: "@corvessa.app",
    href: "https://www.tiktok.com/@corvessa.app",
    newContext: true,
    icon: Music2,
  },
  { kind: "website", label: "Website", value: "corvessa.app", href: "https://corvessa.app/", newContext: true, icon: Globe },
  {
    kind: "email",
    label: "Email",
    value: "support@corvessa.app",
    href: "mailto:support@corvessa.app",
    newContext: false,
    icon: Mail,
  },
];

export function ContactLinks() {
  useLocale();
  const open = (kind: ContactKind) => (event: MouseEvent<HTMLAnchorElement>) => {
    if (!isDesktopShell) return;
    event.preventDefault();
    invoke("open_contact_link", { kind }).catch(() => {
      toast.error(translate("Không mở được liên kết. Vui lòng thử lại."));
    });
  };
  return (
    <div className="grid gap-2">
      <h3 id="settings-contact" className="text-control font-semibold">
        {translate("Liên hệ")}
      </h3>
      {CONTACT_ROWS.map(({ kind, label, value, href, newContext, icon: Icon }) => (
        <a
          key={kind}
          href={href}
          target={newContext ? "_blank" : undefined}
          rel="noopener noreferrer"
          data-testid={`contact-${kind}`}
          onClick={open(kind)}
          className="flex items-center gap-3 rounded-md border px-3 py-2 hover:bg-accent focus-visible:outline-2 focus-visible:outline-ring"
        >
          <Icon className="size-4 shrink-0" aria-hidden="true" />
          <span className="grid min-w-0 flex-1">
            <span className="text-control font-semibold">{label}</span>
            <span className="break-all text-xs text-muted-foreground">{value}</span>
          </span>
          <ExternalLink className="size-4 shrink-0 text-muted-foreground" aria-hidden="true" />
        </a>
      ))}
    </div>
  );
}
