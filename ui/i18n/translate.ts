import { englishDictionary, vietnameseTexts } from "./dictionary";
import { getLocale } from "./locale";

const placeholders = /\{(\d+)\}/g;

// "{n}" becomes the n-th argument as text; a placeholder without an argument stays as written.
export function fillPlaceholders(text: string, args: readonly unknown[]): string {
  return text.replace(placeholders, (written, position: string) => {
    const value = args[Number(position)];
    return value === undefined ? written : String(value);
  });
}

// The key's text in the current language (Vietnamese until a language is chosen). A key without
// an entry shows as it is; arguments are filled in as given, never translated.
export function translate(key: string, args: readonly unknown[] = []): string {
  const table = getLocale() === "en" ? englishDictionary : vietnameseTexts;
  const text = table.get(key) ?? vietnameseTexts.get(key) ?? key;
  return fillPlaceholders(text, args);
}
