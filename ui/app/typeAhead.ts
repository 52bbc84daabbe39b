// Type-ahead search over a list of names: keys that follow each other within 700 ms build one
// search text, a longer pause starts a new one. Times come from a monotonic clock.
export const TYPE_AHEAD_PAUSE_MS = 700;

export interface TypeAhead {
  text: string;
  at: number;
}

export const EMPTY_TYPE_AHEAD: TypeAhead = { text: "", at: 0 };

// The search after `key` was typed at `now`, and the first name (already lower case) it begins.
export function typeAhead(
  previous: TypeAhead,
  key: string,
  now: number,
  names: readonly string[],
): { search: TypeAhead; index: number } {
  const letter = key.toLowerCase();
  const continues = previous.text !== "" && now - previous.at < TYPE_AHEAD_PAUSE_MS;
  const search = { text: continues ? previous.text + letter : letter, at: now };
  return { search, index: names.findIndex((name) => name.startsWith(search.text)) };
}
