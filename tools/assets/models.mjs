// The interface's keyboard model records, loaded from their TypeScript source so that every layout
// number the reference files carry comes from the same records the program drives keyboards with.
// The source is bundled for Node with the esbuild that the interface's tools carry.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const ui = fileURLToPath(new URL("../../ui", import.meta.url));

export async function loadModels() {
  const esbuild = join(ui, "node_modules", ".bin", "esbuild");
  if (!existsSync(esbuild)) throw new Error(`${esbuild} is missing: run npm ci in ui/ first`);
  const dir = mkdtempSync(join(tmpdir(), "corvessa-models-"));
  try {
    const out = join(dir, "models.mjs");
    execFileSync(
      esbuild,
      [join(ui, "keyboards", "models", "index.ts"), "--bundle", "--platform=node", "--format=esm", "--target=node20", "--log-level=warning", `--outfile=${out}`],
      { stdio: ["ignore", "ignore", "inherit"], timeout: 60_000 },
    );
    return await import(pathToFileURL(out).href);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
