// Draws the built-in GIF library and writes it, with its copies, metadata, guide and catalogue, under
// <public>/keyboard-config/. The output depends on nothing but this code and the pinned encoder, so a
// second run writes the same bytes.
import { copyFileSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { ARTS } from "./arts.mjs";
import { writeCatalog } from "./catalog.mjs";
import { encodeGif } from "./gif-writer.mjs";
import { CATALOGUE, COPIES, GUIDE, UNLISTED, metadataJson } from "./library.mjs";
import { loadModels } from "./models.mjs";
import { Palette, Raster } from "./raster.mjs";
import { generateReference } from "./reference.mjs";

export const DRAWN = [...CATALOGUE, ...UNLISTED];

// The frames of one library entry as drawn: index buffers, their palette and delays.
export function drawFrames(entry) {
  const art = ARTS[entry.art];
  if (!art) throw new Error(`${entry.filename}: unknown art ${entry.art}`);
  const [width, height] = entry.size;
  const palette = new Palette();
  const frames = [];
  for (let i = 0; i < art.frames; i++) {
    const raster = new Raster(width, height, palette);
    art.draw(raster, i, art.frames, { hue: 0, seed: 1, ...entry.v });
    frames.push(raster.px);
  }
  return { width, height, frames, palette: palette.colors, delays: frames.map(() => art.delay) };
}

export function encodeEntry(entry) {
  return encodeGif({ ...drawFrames(entry), strategy: entry.strategy });
}

export function generate(publicDir) {
  const root = join(publicDir, "keyboard-config");
  const gifs = join(root, "gifs");
  mkdirSync(gifs, { recursive: true });
  for (const entry of DRAWN) writeFileSync(join(gifs, entry.filename), encodeEntry(entry));
  for (const [copy, source] of Object.entries(COPIES)) copyFileSync(join(root, source), join(root, copy));
  writeFileSync(join(gifs, "metadata.json"), metadataJson());
  writeFileSync(join(gifs, "HUONG_DAN.txt"), GUIDE);
  writeCatalog(gifs);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const out = process.argv[2] ?? fileURLToPath(new URL("../../public", import.meta.url));
  generate(out);
  await generateReference(out, await loadModels());
  console.log(`built-in GIFs and reference files written under ${out}`);
}
