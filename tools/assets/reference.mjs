// The reference files for animation authors, per model: the layout file, the vector grid, the grid
// picture and the image-generator prompt; with them the header logo and the donation picture.
// Everything is computed from the interface's model records and pinned tools, so a second run
// writes the same bytes.
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { crc32 } from "node:zlib";
import { Resvg } from "@resvg/resvg-js";
import QRCode from "qrcode";
import { LOGO_SVG, DONATION_PAYLOAD } from "./brand.mjs";
import { PROMPTS } from "./prompts.mjs";

// One row per reference set: its file stem, the record it is drawn from and how.
// `picture` is the title the grid picture carries: the two MAD60 boards share one picture.
export const REFERENCES = [
  { stem: "win60he", model: "WIN60_MODEL", keys: 61, vector: "WIN60HE 61-key reference grid, 3:1.", picture: "AULA WIN60HE 61-key reference grid", ratio: "3:1", slots: false },
  { stem: "aula-f75", model: "F75_MODEL", keys: 80, vector: "AULA F75 80-key reference.", picture: "AULA F75 80-key reference grid" },
  { stem: "aula-s75-pro", model: "S75_PRO_MODEL", keys: 80, vector: "AULA S75 Pro 80-key reference.", picture: "AULA S75 Pro 80-key reference grid" },
  { stem: "aula-nova75", model: "NOVA75_MODEL", keys: 80, vector: null, picture: "AULA Nova75 80-key reference grid" },
  { stem: "mad60-he-v2", model: "MAD60_V2_MODEL", keys: 61, vector: "MADLIONS MAD60 HE V2 61-key reference.", picture: "MADLIONS MAD60 HE 61-key reference grid" },
  { stem: "mad60-he", model: "MAD60_MODEL", keys: 61, vector: "MADLIONS MAD60 HE thường 61-key reference.", picture: "MADLIONS MAD60 HE 61-key reference grid" },
  { stem: "hero68-he", model: "HERO68_MODEL", keys: 68, vector: "AULA HERO68 HE 68-key reference.", picture: "AULA HERO68 HE 68-key reference grid" },
  { stem: "gravastar-k1", model: "K1_MODEL", keys: 79, vector: "GravaStar Mercury K1 79-key reference.", picture: "GravaStar Mercury K1 79-key reference grid" },
];

const OUTLINE_WARNING = "Do not include outlines in the final RGB animation.";
export const LAYOUT_NOTE = "Reference only. Export raw RGB colors without keyboard outlines or letters.";

// The Nova75 labels are drawn with this one font file and no other, so the picture does not depend
// on the fonts a machine happens to have.
export const LABEL_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

export const round4 = (value) => Math.round(value * 10_000) / 10_000 + 0;

// The reference record of `model` and its keys in canvas pixels.
export function placeKeys(model) {
  const { width, height } = model.reference;
  const unitX = width / model.columns;
  const unitY = height / model.rows;
  return model.keys.map((key) => {
    const x = key.x * unitX;
    const y = key.y * unitY;
    const w = key.width * unitX;
    return { key, x, y, width: w, height: unitY, cx: x + w / 2, cy: y + unitY / 2 };
  });
}

export function layoutJson(reference, model) {
  const { width, height } = model.reference;
  const placed = placeKeys(model);
  const document = {
    canvas: { width, height, ratio: reference.ratio ?? `${width}:${height}` },
    keyCount: placed.length,
    note: LAYOUT_NOTE,
    keys: placed.map(({ key, x, y, width: w, height: h, cx, cy }) => ({
      key: key.label,
      id: key.id,
      ...(reference.slots === false ? {} : { slot: key.slot }),
      rectangle: { x: round4(x), y: round4(y), width: round4(w), height: round4(h) },
      ledCenter: { x: round4(cx), y: round4(cy) },
    })),
  };
  return `${JSON.stringify(document, null, 2)}\n`;
}

const escapeXml = (text) =>
  text.replace(/[&<>"]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c]);

export function vectorGrid(reference, model) {
  const { width, height } = model.reference;
  const lines = [
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">`,
    `<title>${escapeXml(`${reference.vector} ${OUTLINE_WARNING}`)}</title>`,
    `<rect x="0" y="0" width="${width}" height="${height}" fill="#000000"/>`,
    ...placeKeys(model).map(
      ({ x, y, width: w, height: h }) =>
        `<rect x="${round4(x + 2)}" y="${round4(y + 2)}" width="${round4(w - 4)}" height="${round4(h - 4)}" rx="5" ry="5" fill="#000000" stroke="#808080" stroke-width="2"/>`,
    ),
    "</svg>",
  ];
  return `${lines.join("\n")}\n`;
}

// The Nova75 picture: light keys with dark outlines on white, each with its label at the top left
// and the key number its packets carry at the bottom left.
export function labelledGrid(model) {
  const { width, height } = model.reference;
  const lines = [
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}" font-family="DejaVu Sans">`,
    `<rect x="0" y="0" width="${width}" height="${height}" fill="#ffffff"/>`,
  ];
  for (const { key, x, y, width: w, height: h } of placeKeys(model)) {
    lines.push(
      `<rect x="${round4(x + 2)}" y="${round4(y + 2)}" width="${round4(w - 4)}" height="${round4(h - 4)}" rx="6" ry="6" fill="#f4f4f5" stroke="#27272a" stroke-width="2"/>`,
      `<text x="${round4(x + 7)}" y="${round4(y + 17)}" font-size="12" fill="#18181b">${escapeXml(key.label)}</text>`,
      `<text x="${round4(x + 7)}" y="${round4(y + h - 8)}" font-size="10" fill="#52525b">${key.id}</text>`,
    );
  }
  lines.push("</svg>");
  return `${lines.join("\n")}\n`;
}

// A PNG with a tEXt "Title" chunk (Latin-1) right after its header, so that a saved grid picture
// names its keyboard.
export function withTitle(png, title) {
  if (!/^[\x20-\x7e]+$/.test(title)) throw new Error(`not a plain title: ${title}`);
  const data = Buffer.concat([Buffer.from("tEXtTitle\0", "latin1"), Buffer.from(title, "latin1")]);
  const chunk = Buffer.alloc(data.length + 8);
  chunk.writeUInt32BE(data.length - 4, 0);
  data.copy(chunk, 4);
  chunk.writeUInt32BE(crc32(data), data.length + 4);
  const headerEnd = 8 + 8 + 13 + 4; // signature, IHDR length and type, IHDR data, CRC
  return Buffer.concat([png.subarray(0, headerEnd), chunk, png.subarray(headerEnd)]);
}

export function renderPng(svg) {
  if (!existsSync(LABEL_FONT)) throw new Error(`${LABEL_FONT} is missing: install Debian's fonts-dejavu-core (scripts/setup)`);
  const resvg = new Resvg(svg, {
    fitTo: { mode: "original" },
    font: { loadSystemFonts: false, fontFiles: [LABEL_FONT], defaultFontFamily: "DejaVu Sans" },
  });
  return resvg.render().asPng();
}

// Every reference file by its name under keyboard-config/, in the order written.
export function referenceFiles(models) {
  const files = new Map();
  for (const reference of REFERENCES) {
    const model = models[reference.model];
    if (!model) throw new Error(`no model record ${reference.model}`);
    const { width, height, png, prompt } = model.reference;
    const size = `${width}x${height}`;
    const pngName = `${reference.stem}-grid-${size}.png`;
    const promptName = `${reference.stem}-ai-prompt.txt`;
    // The records name these files; the two must agree or a download link would break.
    if (png !== `/keyboard-config/${pngName}`) throw new Error(`${reference.model} names ${png}, not ${pngName}`);
    if (prompt !== `/keyboard-config/${promptName}`) throw new Error(`${reference.model} names ${prompt}, not ${promptName}`);
    if (model.keys.length !== reference.keys) throw new Error(`${reference.model} has ${model.keys.length} keys, not ${reference.keys}`);
    if (reference.vector) {
      const svg = vectorGrid(reference, model);
      files.set(`${reference.stem}-layout-${size}.json`, Buffer.from(layoutJson(reference, model)));
      files.set(`${reference.stem}-grid-${size}.svg`, Buffer.from(svg));
      files.set(pngName, withTitle(renderPng(svg), reference.picture));
    } else {
      files.set(pngName, withTitle(renderPng(labelledGrid(model)), reference.picture));
    }
    const text = PROMPTS[reference.stem]({ width, height, png: pngName, keys: model.keys.length, deviceId: model.deviceId });
    files.set(promptName, Buffer.from(text, "utf8"));
  }
  return files;
}

export function donationQr() {
  return QRCode.toBuffer(DONATION_PAYLOAD, {
    type: "png",
    errorCorrectionLevel: "M",
    margin: 2,
    scale: 8,
    color: { dark: "#000000ff", light: "#ffffffff" },
  });
}

export async function generateReference(publicDir, models) {
  const root = join(publicDir, "keyboard-config");
  mkdirSync(root, { recursive: true });
  for (const [name, bytes] of referenceFiles(models)) writeFileSync(join(root, name), bytes);
  writeFileSync(join(publicDir, "orvane-logo-p-transparent.svg"), LOGO_SVG);
  writeFileSync(join(publicDir, "donation-qr.png"), await donationQr());
}
