// The decode worker's script: its entry and everything it imports, bundled into one classic
// worker script. The interface build writes it into the bundle at the worker's address; the
// browser-test pages serve the same bundle at the same address.
import path from "node:path";
import { fileURLToPath } from "node:url";

const uiDir = path.dirname(fileURLToPath(import.meta.url));

/** Where the worker's script is served, relative to the site's root. */
export const DECODE_WORKER_FILE = "keyboard-config/decode-worker.js";

/** The worker's script as text; `esbuild` is the caller's copy of the package. */
export async function bundleDecodeWorker(esbuild, { minify = true } = {}) {
  const result = await esbuild.build({
    entryPoints: [path.join(uiDir, "player/decode/worker/decodeWorker.ts")],
    bundle: true,
    format: "iife",
    platform: "browser",
    target: ["es2022"],
    minify,
    nodePaths: [path.join(uiDir, "node_modules")],
    define: { "process.env.NODE_ENV": '"production"' },
    write: false,
    logLevel: "silent",
  });
  return result.outputFiles[0].text;
}
