// One dictionary entry: the Vietnamese source text, which is also the translation key, and its
// English text.
export type DictionaryEntry = readonly [key: string, english: string];
