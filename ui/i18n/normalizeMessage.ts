// Turns a failure message from below the screens (a translation key, an English device text, an
// error code, possibly followed by a diagnostic tag, or a text already finished in either
// language) into the text of the current language. Recognised tags are kept verbatim.
import { nova75Tag, newStarIdentityTag, previewTag, s75BaseText, s75Tag, tabTag } from "./diagnosticTags";
import { englishDictionary, templateKeys, vietnameseTexts } from "./dictionary";
import { hidErrorMessages } from "./hidErrorMessages";
import { translate } from "./translate";

// Advice an adapter appends after one space to the text of every failure that ends it.
const RESTORE_ADVICES = [
  "Nếu đèn chưa trở lại, rút/cắm cáp USB để nạp cấu hình đã lưu.",
  "Nếu đèn chưa trở lại, hãy mở driver AULA để chọn lại hiệu ứng.",
];
const NOVA75_STOPPED = "Phiên phát Nova75 đã dừng. Hãy kết nối lại.";
const GENERIC_FAILURE = "Thao tác không thành công. Hãy thử lại hoặc kiểm tra tệp và kết nối USB.";

export function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

const placeholderSplit = /\{(\d+)\}/;

// Every text made from the template: each placeholder matches any characters (line breaks too), as
// few as possible; everything else literally.
export function templatePattern(template: string): RegExp {
  // split with a capture group alternates literal pieces and placeholder numbers
  const pieces = template.split(placeholderSplit);
  const source = pieces.map((piece, index) => (index % 2 === 0 ? escapeRegExp(piece) : "([\\s\\S]*?)")).join("");
  return new RegExp(`^${source}$`);
}

function placeholderPositions(template: string): number[] {
  return template.split(placeholderSplit).filter((_, index) => index % 2 === 1).map(Number);
}

interface TemplateMatcher {
  readonly key: string;
  readonly positions: readonly number[];
  readonly patterns: readonly RegExp[];
}

// Built once: for each template key, the patterns of the key, of its Vietnamese text and of its
// English text, in that order.
const templateMatchers: readonly TemplateMatcher[] = templateKeys.map((key) => ({
  key,
  positions: placeholderPositions(key),
  patterns: [key, vietnameseTexts.get(key) ?? key, englishDictionary.get(key) ?? key].map(templatePattern),
}));

// Finished text -> the first key, in dictionary order, whose Vietnamese or English text it is.
const keyOfFinishedText = new Map<string, string>();
for (const key of englishDictionary.keys()) {
  for (const text of [vietnameseTexts.get(key), englishDictionary.get(key)]) {
    if (text !== undefined && !keyOfFinishedText.has(text)) keyOfFinishedText.set(text, key);
  }
}

const previewMessage = new RegExp(`^HID_FRAME_RENDER (${previewTag})$`);
const nova75Message = new RegExp(`^(.*?) (${nova75Tag})$`);
const s75TaggedMessage = new RegExp(`^(${s75BaseText} ${tabTag}) (${s75Tag})$`);
const s75TabMessage = new RegExp(`^(${s75BaseText}) (${tabTag})$`);
const newStarIdentityMessage = new RegExp(`^HID_NEWSTAR_IDENTITY_UNSUPPORTED (${newStarIdentityTag})$`);

function translateCode(code: string): string {
  return translate(hidErrorMessages.get(code) ?? code);
}

export function normalizeMessage(message: string): string | undefined {
  for (const advice of RESTORE_ADVICES) {
    const suffix = ` ${advice}`;
    if (!message.endsWith(suffix)) continue;
    const head = normalizeMessage(message.slice(0, -suffix.length));
    if (head !== undefined) return `${head} ${translate(advice)}`;
  }

  const preview = previewMessage.exec(message);
  if (preview) return `${translateCode("HID_FRAME_RENDER")} ${preview[1]}`;

  const nova75 = nova75Message.exec(message);
  if (nova75) {
    const prefix = normalizeMessage(nova75[1] ?? "") ?? translate(NOVA75_STOPPED);
    return `${prefix} ${nova75[2]}`;
  }

  // The Nova75 shares the S75 Pro's texts with its own name in them.
  if (message.includes("Nova75")) {
    const asS75 = normalizeMessage(message.replaceAll("Nova75", "S75 Pro"));
    if (asS75 !== undefined) return asS75.replaceAll("S75 Pro", "Nova75");
  }

  const s75Tagged = s75TaggedMessage.exec(message);
  if (s75Tagged) {
    const head = normalizeMessage(s75Tagged[1] ?? "");
    if (head !== undefined) return `${head} ${s75Tagged[2]}`;
  }

  const s75Tab = s75TabMessage.exec(message);
  if (s75Tab) {
    const head = normalizeMessage(s75Tab[1] ?? "");
    if (head !== undefined) return `${head} ${s75Tab[2]}`;
  }

  const identity = newStarIdentityMessage.exec(message);
  if (identity) return `${translateCode("HID_NEWSTAR_IDENTITY_UNSUPPORTED")} ${identity[1]}`;

  if (hidErrorMessages.has(message)) return translateCode(message);
  if (vietnameseTexts.has(message)) return translate(message);

  const finishedKey = keyOfFinishedText.get(message);
  if (finishedKey !== undefined) return translate(finishedKey);

  for (const { key, positions, patterns } of templateMatchers) {
    for (const pattern of patterns) {
      const match = pattern.exec(message);
      if (!match) continue;
      const args: string[] = [];
      positions.forEach((position, group) => {
        args[position] = match[group + 1] ?? "";
      });
      return translate(key, args);
    }
  }
  return undefined;
}

// For texts that come with data and may or may not be keys (model names, layout labels, key names).
export function localizeText(text: string | null | undefined): string {
  if (text === undefined || text === null) return "";
  return normalizeMessage(text) ?? text;
}

// For a caught failure: its text in the current language, or the generic failure text.
export function describeError(value: unknown): string {
  const message =
    value instanceof Error || (typeof DOMException !== "undefined" && value instanceof DOMException)
      ? value.message
      : typeof value === "string"
        ? value
        : "";
  return normalizeMessage(message) ?? translate(GENERIC_FAILURE);
}
