import * as supported from "./supported";

export type { KeyboardKey, KeyboardModel, KeyboardReference, KeyColors, LedFrame, LedMapping, Rgb } from "./types";
export * from "./supported";

// Every supported model under its export name, in alphabetical order: the keyboard picker lists
// them in this order.
export const keyboardModels: Readonly<typeof supported> = Object.freeze(
  Object.fromEntries(Object.entries(supported).sort(([a], [b]) => (a < b ? -1 : 1))) as typeof supported,
);
