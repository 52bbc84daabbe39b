import { clsx, type ClassValue } from "clsx";
import { extendTailwindMerge } from "tailwind-merge";

export type { ClassValue } from "clsx";

// The theme's own font sizes must count as font sizes, or "text-control" would be taken for a text
// colour and survive next to "text-sm".
const mergeUtilities = extendTailwindMerge({
  extend: { theme: { text: ["control", "card-title"] } },
});

// Joins the class values that are set, then drops every utility that a later one of its group
// overrides.
export function mergeClassNames(...values: ClassValue[]): string {
  return mergeUtilities(clsx(values));
}
