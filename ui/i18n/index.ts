export type { Locale } from "./locale";
export { LOCALE_STORAGE_KEY, getLocale, localeStore, readStoredLocale, setLocale, subscribeLocale } from "./locale";
export { desktopOverrides, englishDictionary, templateKeys, vietnameseTexts } from "./dictionary";
export { hidErrorMessages } from "./hidErrorMessages";
export { fillPlaceholders, translate } from "./translate";
export { describeError, escapeRegExp, localizeText, normalizeMessage, templatePattern } from "./normalizeMessage";
