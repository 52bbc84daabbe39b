// Accent-insensitive search over titles, descriptions, file names and tags.

export interface Searchable {
  readonly title: string;
  readonly description: string;
  readonly filename: string;
  readonly tags: readonly string[];
}

/** What a library panel says when its items are there but none matches (a translation key). */
export const NO_MATCHING_GIF_TEXT = "Không tìm thấy GIF phù hợp. Thử tên hoặc từ khóa khác.";

const combiningMarks = /[\u0300-\u036f]/g;

/** Decomposed, without the combining accents, "đ" as "d", in lower case. */
export function foldSearchText(text: string): string {
  return text.normalize("NFD").replace(combiningMarks, "").replace(/[đĐ]/g, "d").toLowerCase();
}

/** The items that contain every term of the query, in their order; an empty query keeps them all. */
export function matchesSearch<T extends Searchable>(items: readonly T[], query: string): T[] {
  const terms = foldSearchText(query)
    .trim()
    .split(/\s+/)
    .filter((term) => term !== "");
  if (terms.length === 0) return [...items];
  return items.filter((item) => {
    const text = foldSearchText([item.title, item.description, item.filename, ...item.tags].join(" "));
    return terms.every((term) => text.includes(term));
  });
}
