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

// Where a mapping puts each key, and which unmapped slots copy which mapped one: the same for
// every frame of a mapping, so worked out once per mapping and model rather than on each of the
// twenty frames a second. Mappings are never changed in place (a changed one is a new object).
interface FramePlan {
  model: KeyboardModel;
  keys: readonly string[];
  slots: readonly number[];
  // Each mapped key's place in the model's key list, -1 for a key the model does not list.
  positions: readonly number[];
  // Pairs of (unmapped slot, the mapped slot it copies), in the order they are written.
  copies: readonly (readonly [number, number])[];
}

const framePlans = new WeakMap<LedMapping, FramePlan>();

function framePlan(mapping: LedMapping, model: KeyboardModel): FramePlan {
  const known = framePlans.get(mapping);
  if (known?.model === model) return known;
  const keys: string[] = [];
  const slots: number[] = [];
  for (const [key, slot] of Object.entries(mapping)) {
    if (!Number.isInteger(slot) || slot < 0 || slot >= model.ledSlots) throw slotRangeError(model);
    keys.push(key);
    slots.push(slot);
  }
  const place = new Map(model.keys.map((key, position) => [String(key.id), position]));
  const positions = keys.map((key) => place.get(key) ?? -1);
  const copies = model.id === "win60he" ? win60HeGapCopies(model.ledSlots, slots) : [];
  const plan = { model, keys, slots, positions, copies };
  framePlans.set(mapping, plan);
  return plan;
}

// Turns per-key colours into the model's LED frame: each mapped key's colour at its slot (black
// when the key has no colour), every other slot black. The mapping must come from the model or
// through validateLedTable; a slot outside the frame is refused rather than silently dropped.
export function buildLedFrame(
  colors: KeyColors,
  mapping: LedMapping = WIN60_MODEL.mapping,
  model: KeyboardModel = WIN60_MODEL,
): LedFrame {
  const { keys, slots, copies } = framePlan(mapping, model);
  const frame = new Uint8Array(model.ledSlots * 3);
  keys.forEach((key, index) => {
    const color = (Object.hasOwn(colors, key) ? colors[Number(key)] : undefined) ?? BLACK;
    const at = 3 * (slots[index] as number);
    frame[at] = channel(color[0]);
    frame[at + 1] = channel(color[1]);
    frame[at + 2] = channel(color[2]);
  });
  for (const [gap, source] of copies) frame.copyWithin(3 * gap, 3 * source, 3 * source + 3);
  return frame;
}

// The same frame as buildLedFrame, of colours stored R, G, B per key in the order of the model's
// key list (as the preview's colour cache keeps them), without a colour object per key.
export function buildLedFrameFromKeyOrder(
  stored: Readonly<Uint8Array>,
  mapping: LedMapping,
  model: KeyboardModel,
): LedFrame {
  const { slots, positions, copies } = framePlan(mapping, model);
  const frame = new Uint8Array(model.ledSlots * 3);
  positions.forEach((position, index) => {
    if (position < 0) return;
    const at = 3 * (slots[index] as number);
    frame[at] = stored[3 * position] ?? 0;
    frame[at + 1] = stored[3 * position + 1] ?? 0;
    frame[at + 2] = stored[3 * position + 2] ?? 0;
  });
  for (const [gap, source] of copies) frame.copyWithin(3 * gap, 3 * source, 3 * source + 3);
  return frame;
}

// The WIN60 HE's frame has slots that no key maps to. Each such gap takes the colour of the
// nearest mapped slot in its matrix row, the lower one on a tie, so the board shows no dark holes;
// a row with no mapped slot stays dark. Only unmapped slots are written, so every copy reads a
// key's own colour.
function win60HeGapCopies(ledSlots: number, usedSlots: readonly number[]): [number, number][] {
  const used = new Set(usedSlots);
  const copies: [number, number][] = [];
  const rowCount = ledSlots / WIN60_HE_ROW_SLOTS;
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
      copies.push([gap, nearest]);
    }
  }
  return copies;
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
