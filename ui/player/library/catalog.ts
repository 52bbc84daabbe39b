// The built-in GIF catalogue: its format, validated all or nothing, and which GIFs each keyboard
// model is offered.
import { placementKey } from "../placement";

export const CATALOG_URL = "/keyboard-config/gifs/catalog.json";
export const CATALOG_GIF_BASE = "/keyboard-config/gifs/";

// Translation keys of the refusals.
export const INVALID_GIF_NAME_TEXT = "Tên GIF không hợp lệ.";
export const INVALID_CATALOG_TEXT = "Danh sách GIF không hợp lệ.";
export const INVALID_CATALOG_ITEM_TEXT = "Danh sách chứa GIF không hợp lệ.";
export const INVALID_GIF_MODELS_TEXT = "Mẫu bàn phím của GIF không hợp lệ.";

/** Every model id a catalogue item may name. */
export const GIF_MODEL_IDS: readonly string[] = [
  "win60he",
  "win60-se",
  "win68-he",
  "aula-f75",
  "aula-s75-pro",
  "aula-nova75",
  "mad60-he",
  "mad60-he-v2",
  "hero68-he",
  "gravastar-k1",
  "mad60-v2-newstar",
];

/** Models drawn on one layout see each other's GIFs. */
export const GIF_SHARING_FAMILIES: readonly (readonly string[])[] = [
  ["win60he", "win60-se", "mad60-he", "mad60-he-v2", "mad60-v2-newstar"],
  ["hero68-he", "win68-he"],
];

/** One letter, mark or digit, then letters, marks, digits, spaces, ".", "_" or "-", then ".gif". */
export const GIF_FILE_NAME_RULE = /^[\p{L}\p{M}\p{Nd}][\p{L}\p{M}\p{Nd} ._-]*\.gif$/iu;

const MAX_FILENAME_LENGTH = 255;
const MAX_TITLE_LENGTH = 100;
const MAX_DESCRIPTION_LENGTH = 240;
const MAX_TAGS = 12;
const MAX_TAG_LENGTH = 40;
const MAX_GIF_PIXELS = 16_000_000;
const MAX_GIF_BYTES = 41_943_040;
const DEFAULT_MODELS: readonly string[] = ["win60he"];

export interface CatalogItem {
  readonly filename: string;
  readonly title: string;
  readonly description: string;
  readonly tags: readonly string[];
  readonly width: number;
  readonly height: number;
  readonly bytes: number;
  readonly models: readonly string[];
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const prototype = Object.getPrototypeOf(value) as unknown;
  return prototype === Object.prototype || prototype === null;
}

const isPositiveSafeInteger = (value: unknown): value is number =>
  typeof value === "number" && Number.isSafeInteger(value) && value > 0;

const isTextUpTo = (value: unknown, limit: number): value is string =>
  typeof value === "string" && value.length <= limit;

/** The model list of a catalogue item; absent means the WIN60 HE. */
export function parseGifModels(value: unknown): string[] {
  if (value === undefined) return [...DEFAULT_MODELS];
  if (!Array.isArray(value) || value.length < 1 || value.length > GIF_MODEL_IDS.length) {
    throw new Error(INVALID_GIF_MODELS_TEXT);
  }
  const seen = new Set<string>();
  for (const id of value) {
    if (typeof id !== "string" || !GIF_MODEL_IDS.includes(id) || seen.has(id)) {
      throw new Error(INVALID_GIF_MODELS_TEXT);
    }
    seen.add(id);
  }
  return [...seen];
}

function fieldsAreValid(item: Record<string, unknown>): boolean {
  const { filename, title, description, tags, width, height, bytes } = item;
  return (
    isTextUpTo(filename, MAX_FILENAME_LENGTH) &&
    GIF_FILE_NAME_RULE.test(filename) &&
    isTextUpTo(title, MAX_TITLE_LENGTH) &&
    title.trim() !== "" &&
    isTextUpTo(description, MAX_DESCRIPTION_LENGTH) &&
    Array.isArray(tags) &&
    tags.length <= MAX_TAGS &&
    tags.every((tag) => isTextUpTo(tag, MAX_TAG_LENGTH)) &&
    isPositiveSafeInteger(width) &&
    isPositiveSafeInteger(height) &&
    width * height <= MAX_GIF_PIXELS &&
    isPositiveSafeInteger(bytes) &&
    bytes <= MAX_GIF_BYTES
  );
}

/** The items of a parsed catalog.json, in order; any fault rejects the whole catalogue. */
export function parseCatalog(value: unknown): CatalogItem[] {
  if (!isPlainObject(value) || value.version !== 1 || !Array.isArray(value.items)) {
    throw new Error(INVALID_CATALOG_TEXT);
  }
  const names = new Set<string>();
  return value.items.map((entry: unknown): CatalogItem => {
    if (!isPlainObject(entry) || !fieldsAreValid(entry) || names.has(entry.filename as string)) {
      throw new Error(INVALID_CATALOG_ITEM_TEXT);
    }
    const models = parseGifModels(entry.models);
    names.add(entry.filename as string);
    return {
      filename: entry.filename as string,
      title: entry.title as string,
      description: entry.description as string,
      tags: [...(entry.tags as string[])],
      width: entry.width as number,
      height: entry.height as number,
      bytes: entry.bytes as number,
      models,
    };
  });
}

/** Whether the item is offered to model `modelId`: named itself, or a model of its family is. */
export function gifFitsModel(item: Pick<CatalogItem, "models">, modelId: string): boolean {
  if (item.models.includes(modelId)) return true;
  const family = GIF_SHARING_FAMILIES.find((members) => members.includes(modelId));
  return family !== undefined && item.models.some((id) => family.includes(id));
}

/** Where a catalogue GIF is served. */
export function catalogGifUrl(filename: string): string {
  if (!GIF_FILE_NAME_RULE.test(filename)) throw new Error(INVALID_GIF_NAME_TEXT);
  return CATALOG_GIF_BASE + encodeURIComponent(filename);
}

/**
 * The placement key of the file the workspace makes from the item's download (its modification
 * time is 0), under which the item shows as selected.
 */
export function catalogSelectionKey(item: Pick<CatalogItem, "filename" | "bytes">): string {
  return placementKey({ name: item.filename, size: item.bytes, lastModified: 0 });
}
