import { useState } from "react";
import type { Locale } from "../i18n";
import { Button } from "../kit";
import { chooseLanguage } from "./languageChoice";
import { ReportIssueLink } from "./ReportIssueLink";

// The first-start screen. It speaks both languages at once, so none of its texts is translated.
const LANGUAGES: readonly { locale: Locale; label: string; testId: string }[] = [
  { locale: "vi", label: "Tiếng Việt", testId: "choose-vi" },
  { locale: "en", label: "English", testId: "choose-en" },
];

export function LanguageWelcome() {
  const [choice, setChoice] = useState<Locale | undefined>(undefined);
  return (
    <main data-testid="language-welcome" className="flex min-h-dvh flex-col items-center justify-center gap-6 bg-page p-6 text-foreground">
      <section className="w-full max-w-sm rounded-xl border bg-card p-6 text-card-foreground shadow-sm">
        <p className="text-sm font-semibold text-muted-foreground">Corvessa</p>
        <h1 className="mt-2 text-card-title font-semibold">
          Chọn ngôn ngữ
          <br />
          <span lang="en">Choose your language</span>
        </h1>
        <div role="group" aria-label="Ngôn ngữ / Language" className="mt-5 grid grid-cols-2 gap-2">
          {LANGUAGES.map(({ locale, label, testId }) => (
            <Button
              key={locale}
              lang={locale}
              data-testid={testId}
              variant={choice === locale ? "default" : "outline"}
              aria-pressed={choice === locale}
              onClick={() => setChoice(locale)}
            >
              {label}
            </Button>
          ))}
        </div>
        <p className="mt-4 text-sm text-muted-foreground">
          Bạn có thể đổi lại trong app.
          <br />
          <span lang="en">You can change this later in the app.</span>
        </p>
        <Button
          data-testid="language-continue"
          className="mt-5 w-full"
          disabled={choice === undefined}
          onClick={() => choice && chooseLanguage(choice)}
        >
          Tiếp tục / Continue
        </Button>
      </section>
      <ReportIssueLink />
    </main>
  );
}
