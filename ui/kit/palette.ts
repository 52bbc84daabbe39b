import type { CSSProperties } from "react";

type PaletteStyle = CSSProperties & Record<`--${string}`, string>;

// The interface is always shown dark: the root writes these onto the document element and the
// picture dialogs set them as their panel's style. The stylesheet's light values only show until
// then; the primary foreground, ring and destructive hover colours keep their stylesheet values.
export const darkPalette: PaletteStyle = {
  colorScheme: "dark",
  "--color-background": "#111113",
  "--color-page": "#111113",
  "--color-surface": "#1c1c1f",
  "--color-card": "#1c1c1f",
  "--color-card-foreground": "#f4f4f5",
  "--color-popover": "#242427",
  "--color-popover-foreground": "#f4f4f5",
  "--color-foreground": "#f4f4f5",
  "--color-subtle": "#242427",
  "--color-muted": "#242427",
  "--color-secondary": "#29292e",
  "--color-secondary-foreground": "#f4f4f5",
  "--color-accent": "#29292e",
  "--color-accent-foreground": "#f4f4f5",
  "--color-border": "#34343a",
  "--color-border-subtle": "#29292e",
  "--color-input": "#52525b",
  "--color-text-secondary": "#a1a1aa",
  "--color-muted-foreground": "#a1a1aa",
  "--color-primary": "#2563eb",
  "--color-primary-hover": "#3b82f6",
  "--color-primary-soft": "#19274a",
  "--color-primary-border": "#2563eb",
  "--color-success": "#22c55e",
  "--color-warning": "#fbbf24",
  "--color-warning-soft": "#302719",
  "--color-warning-border": "#71541c",
  "--color-destructive": "#f87171",
  "--color-destructive-soft": "#321e22",
  "--color-destructive-border": "#7f3038",
};
