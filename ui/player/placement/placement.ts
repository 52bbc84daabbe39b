// How one picture lies over the keyboard and how key colours are taken from it.

export type SamplingMode = "median" | "point";
export type FitMode = "contain" | "cover" | "stretch";

// Field order is the order of stored and exported JSON.
export interface Placement {
  readonly sampling: SamplingMode;
  // Percent, 0..200.
  readonly saturation: number;
  // 0..96: a key whose brightest channel is at or below it stays off.
  readonly blackLevel: number;
  readonly fit: FitMode;
  // Percent, 25..500; not rounded (the mouse wheel zooms by fractions).
  readonly zoom: number;
  // Percent of the sampling canvas's width and height, -250..250.
  readonly x: number;
  readonly y: number;
  readonly mirror: boolean;
  readonly flipY: boolean;
  // Draw only the animation's trimmed bounds.
  readonly trim: boolean;
}

export const DEFAULT_PLACEMENT: Placement = Object.freeze({
  sampling: "median",
  saturation: 100,
  blackLevel: 24,
  fit: "contain",
  zoom: 100,
  x: 0,
  y: 0,
  mirror: false,
  flipY: false,
  trim: false,
});

// Checked in this order, so a file with several bad numbers names the first.
const NUMBER_RANGES = [
  ["zoom", 25, 500],
  ["x", -250, 250],
  ["y", -250, 250],
  ["saturation", 0, 200],
  ["blackLevel", 0, 96],
] as const;

const FIT_MODES: readonly string[] = ["contain", "cover", "stretch"];
const SAMPLING_MODES: readonly string[] = ["median", "point"];
const FLAGS = ["mirror", "flipY", "trim"] as const;

// An object value that is neither null nor an array: what a JSON file can hold as a record.
export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// Reads only the value's own fields: a missing field must never be found on a prototype
// ("constructor", "toString").
export function hasField(record: Record<string, unknown>, name: string): boolean {
  return Object.hasOwn(record, name);
}

function field(record: Record<string, unknown>, name: string): unknown {
  return Object.hasOwn(record, name) ? record[name] : undefined;
}

// Checks and clamps a placement read from storage or a file, keeping only the known fields. The
// result has no prototype, so nothing it lacks can be looked up on Object.prototype.
export function validatePlacement(value: unknown): Placement {
  if (!isRecord(value)) throw new Error("Căn chỉnh GIF không hợp lệ.");
  const result: Record<string, unknown> = Object.create(null) as Record<string, unknown>;
  Object.assign(result, DEFAULT_PLACEMENT);
  for (const [name, min, max] of NUMBER_RANGES) {
    const number = field(value, name);
    if (number === undefined || number === null) continue;
    if (typeof number !== "number" || !Number.isFinite(number)) throw new Error("Vị trí GIF không hợp lệ.");
    result[name] = Math.min(max, Math.max(min, number));
  }
  if (hasField(value, "fit")) {
    const fit = value["fit"];
    if (typeof fit !== "string" || !FIT_MODES.includes(fit)) throw new Error("Kiểu lấp khung không hợp lệ.");
    result["fit"] = fit;
  }
  if (hasField(value, "sampling")) {
    const sampling = value["sampling"];
    if (typeof sampling !== "string" || !SAMPLING_MODES.includes(sampling)) {
      throw new Error("Cách lấy màu không hợp lệ.");
    }
    result["sampling"] = sampling;
  }
  for (const name of FLAGS) {
    if (!hasField(value, name)) continue;
    const flag = value[name];
    if (flag !== true && flag !== false) throw new Error("Căn chỉnh GIF không hợp lệ.");
    result[name] = flag;
  }
  return result as unknown as Placement;
}

export interface PlacementFile {
  readonly name: string;
  readonly size: number;
  readonly lastModified: number;
}

// The key under which a picture's placement is saved: built-in GIFs are opened with modification
// time 0, personal GIFs with their creation time.
export function placementKey(file: PlacementFile): string {
  return `file:${file.name}:${file.size}:${file.lastModified}`;
}
