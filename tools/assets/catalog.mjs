// Builds catalog.json from metadata.json and the GIF files beside it: the texts and models come from
// the metadata, width, height and byte count are measured from each file.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

// The picture size of a GIF, from its logical screen descriptor.
export function gifSize(bytes) {
  const signature = String.fromCharCode(...bytes.subarray(0, 6));
  if (signature !== "GIF89a" && signature !== "GIF87a") throw new Error("not a GIF");
  return { width: bytes[6] | (bytes[7] << 8), height: bytes[8] | (bytes[9] << 8) };
}

export function catalogJson(gifsDir) {
  const metadata = JSON.parse(readFileSync(join(gifsDir, "metadata.json"), "utf8"));
  const items = metadata.items.map(({ filename, title, description, tags, models }) => {
    const bytes = readFileSync(join(gifsDir, filename));
    const { width, height } = gifSize(bytes);
    return { filename, title, description, tags, width, height, bytes: bytes.length, models };
  });
  return JSON.stringify({ version: 1, items }, null, 2) + "\n";
}

export function writeCatalog(gifsDir) {
  writeFileSync(join(gifsDir, "catalog.json"), catalogJson(gifsDir));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const dir = process.argv[2] ?? fileURLToPath(new URL("../../public/keyboard-config/gifs", import.meta.url));
  writeCatalog(dir);
  console.log(`catalog.json written in ${dir}`);
}
