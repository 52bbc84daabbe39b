// The key-to-slot table edits of the LED calibration dialog, kept apart from the screen.
import type { LedMapping } from "../../keyboards/models";

// What the slot number field holds: an integer slot, or nothing.
export type TestSlot = number | null;

// The field's text as a slot: empty text (or anything that is not a number) leaves the field
// empty; a number becomes the nearest integer inside the frame.
export function slotFromField(text: string, ledSlots: number): TestSlot {
  if (text.trim() === "") return null;
  const value = Number(text);
  if (!Number.isFinite(value)) return null;
  return clampSlot(Math.round(value), ledSlots);
}

export function clampSlot(slot: number, ledSlots: number): number {
  return Math.min(ledSlots - 1, Math.max(0, slot));
}

// "Previous slot" and "Next slot": an empty field counts as slot 0.
export function stepSlot(slot: TestSlot, step: -1 | 1, ledSlots: number): number {
  return clampSlot((slot ?? 0) + step, ledSlots);
}

export function isTestableSlot(slot: TestSlot, ledSlots: number): slot is number {
  return slot !== null && Number.isInteger(slot) && slot >= 0 && slot < ledSlots;
}

export interface Assignment {
  readonly mapping: LedMapping;
  // The key that gave up the slot and took the selected key's old one.
  readonly swappedWith: number | undefined;
}

// Gives `slot` to `key`. The first other key (by ascending id) that had that slot takes the
// key's old slot in exchange, so the table keeps one slot per key. Nothing for a slot outside the
// frame.
export function assignSlot(mapping: LedMapping, key: number, slot: TestSlot, ledSlots: number): Assignment | undefined {
  if (!isTestableSlot(slot, ledSlots)) return undefined;
  const next: Record<number, number> = { ...mapping };
  const old = next[key];
  const other = Object.keys(next)
    .map(Number)
    .sort((a, b) => a - b)
    .find((id) => id !== key && next[id] === slot);
  if (other !== undefined && old !== undefined) next[other] = old;
  next[key] = slot;
  return { mapping: next, swappedWith: other };
}
