import { useEffect } from "react";
import { Toaster } from "../kit";
import { App } from "./App";
import { BackgroundDialog } from "./BackgroundDialog";
import { applyDarkPalette, applyDocumentLanguage } from "./documentTheme";
import { LanguageWelcome } from "./LanguageWelcome";
import { useLocale } from "./useLocale";

// The interface is dark from the moment its script runs.
applyDarkPalette();

// The language screen until a language is stored, then the main screen; the toaster and the
// background dialog on both.
export function AppRoot() {
  const locale = useLocale();
  useEffect(() => {
    applyDocumentLanguage(locale);
    applyDarkPalette();
  }, [locale]);
  return (
    <>
      <div className="corvessa-entry">{locale ? <App /> : <LanguageWelcome />}</div>
      <Toaster />
      <BackgroundDialog />
    </>
  );
}
