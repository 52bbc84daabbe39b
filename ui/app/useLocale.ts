import { useSyncExternalStore } from "react";
import { getLocale, subscribeLocale, type Locale } from "../i18n";

// The chosen language, or none; the calling component renders again on every change.
export function useLocale(): Locale | undefined {
  return useSyncExternalStore(subscribeLocale, getLocale, getLocale);
}
