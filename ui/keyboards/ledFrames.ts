import { WIN60_MODEL } from "./models";
import type { KeyColors, KeyboardModel, LedFrame, LedMapping } from "./models";

const BLACK = [0, 0, 0] as const;
const TEST_LEVEL = 160;

// The WIN60 HE's LED matrix rows; its frame is six of them.
const WIN60_HE_ROW_SLOTS = 22;

function channel(value: number): number {
  const rounded = Math.round(value);
  // NaN falls through to 0.
  return rounded > 255 ? 255 : rounded > 0 ? rounded : 0;
}

function slotRangeError(model: KeyboardModel): Error {
  return new Error(`Vị trí LED cần từ 0 đến ${model.ledSlots - 1}.`);
}

// Turns per-key colours into the model's LED frame: each mapped key's colour at its slot (black
// when the key has no colour), every other slot black. The mapping must come from the model or
// through validateLedTable; a slot outside the frame is refused rather than silently dropped.
export function buildLedFrame(
  colors: KeyColors,
  mapping: LedMapping = WIN60_MODEL.mapping,
  model: KeyboardModel = WIN60_MODEL,
): LedFrame {
  const frame = new Uint8Array(model.ledSlots * 3);
  for (const [key, slot] of Object.entries(mapping)) {
    if (!Number.isInteger(slot) || slot < 0 || slot >= model.ledSlots) throw slotRangeError(model);
    const color = (Object.hasOwn(colors, key) ? colors[Number(key)] : undefined) ?? BLACK;
    frame[3 * slot] = channel(color[0]);
    frame[3 * slot + 1] = channel(color[1]);
    frame[3 * slot + 2] = channel(color[2]);
  }
  if (model.id === "win60he") fillWin60HeGaps(frame, Object.values(mapping));
  return frame;
}

// The WIN60 HE's frame has slots that no key maps to. Each such gap takes the colour of the
// nearest mapped slot in its matrix row, the lower one on a tie, so the board shows no dark holes;
// a row with no mapped slot stays dark. Only unmapped slots are written, so every copy reads a
// key's own colour.
function fillWin60HeGaps(frame: LedFrame, usedSlots: readonly number[]): void {
  const used = new Set(usedSlots);
  const rowCount = frame.length / 3 / WIN60_HE_ROW_SLOTS;
  for (let row = 0; row < rowCount; row++) {
    const first = row * WIN60_HE_ROW_SLOTS;
    const rowUsed = [...used]
      .filter((slot) => slot >= first && slot < first + WIN60_HE_ROW_SLOTS)
      .sort((a, b) => a - b);
    if (rowUsed.length === 0) continue;
    for (let gap = first; gap < first + WIN60_HE_ROW_SLOTS; gap++) {
      if (used.has(gap)) continue;
      let nearest = rowUsed[0] ?? gap;
      for (const slot of rowUsed) {
        if (Math.abs(slot - gap) < Math.abs(nearest - gap)) nearest = slot;
      }
      frame.copyWithin(3 * gap, 3 * nearest, 3 * nearest + 3);
    }
  }
}

// A frame with only `slot` lit, in a dim white, for finding which LED a slot drives.
export function ledTestFrame(slot: number, model: KeyboardModel = WIN60_MODEL): LedFrame {
  if (!Number.isInteger(slot) || slot < 0 || slot >= model.ledSlots) {
    throw new Error(`Ô LED cần từ 0 đến ${model.ledSlots - 1}.`);
  }
  const frame = new Uint8Array(model.ledSlots * 3);
  frame.fill(TEST_LEVEL, 3 * slot, 3 * slot + 3);
  return frame;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// Checks a user's key-to-slot table (a bare table, or one under `slots` as older files store it)
// against the model and returns the complete mapping: keys the table leaves out keep their
// factory slot.
export function validateLedTable(table: unknown, model: KeyboardModel = WIN60_MODEL): Record<number, number> {
  if (!isRecord(table)) throw new Error("Bảng LED không hợp lệ.");
  const entries = Object.hasOwn(table, "slots") ? table["slots"] : table;
  if (!isRecord(entries)) throw new Error("Bảng LED không hợp lệ.");
  const result: Record<number, number> = { ...model.mapping };
  for (const [key, slot] of Object.entries(entries)) {
    const known = Object.hasOwn(model.mapping, key);
    if (!known || typeof slot !== "number" || !Number.isInteger(slot) || slot < 0 || slot >= model.ledSlots) {
      throw slotRangeError(model);
    }
    result[Number(key)] = slot;
  }
  if (new Set(Object.values(result)).size !== Object.keys(result).length) {
    throw new Error("Hai phím đang trùng một ô LED.");
  }
  return result;
}
