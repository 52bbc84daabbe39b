// The document-wide look: the dark palette as custom properties on the document element, the
// dark colour scheme and the page language.
import type { Locale } from "../i18n";
import { darkPalette } from "../kit";

export function applyDarkPalette(root: HTMLElement = document.documentElement): void {
  for (const [name, value] of Object.entries(darkPalette)) {
    if (name.startsWith("--") && typeof value === "string") root.style.setProperty(name, value);
  }
  root.style.colorScheme = "dark";
}

export function applyDocumentLanguage(locale: Locale | undefined, root: HTMLElement = document.documentElement): void {
  root.lang = locale ?? "vi";
}
