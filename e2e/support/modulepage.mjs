// A TypeScript entry bundled into one script and served, with fixtures, from 127.0.0.1 under the
// same content-security policy as the program's own page.
import http from "node:http";
import { randomBytes } from "node:crypto";
import { existsSync } from "node:fs";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import * as esbuild from "esbuild";
import { listenOnTestPort } from "./ports.mjs";
import { pagePrelude } from "./pagescripts.mjs";
import { DECODE_WORKER_FILE, bundleDecodeWorker } from "../../ui/decodeWorkerBundle.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
// Files the program serves as they are (workers, grids), at the same paths.
const publicDir = path.join(root, "public");
// Pages import the interface's code, so bare imports resolve to the interface's packages (one
// React, the same versions), wherever the importing file lies.
const uiModules = path.join(root, "ui/node_modules");

const types = {
  ".gif": "image/gif",
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".jpeg": "image/jpeg",
  ".webp": "image/webp",
  ".bmp": "image/bmp",
  ".json": "application/json",
  ".js": "text/javascript",
  ".mjs": "text/javascript",
  ".css": "text/css",
  ".txt": "text/plain; charset=utf-8",
  ".html": "text/html; charset=utf-8",
};
const typeOf = (name) => types[path.extname(name).toLowerCase()] ?? "application/octet-stream";

async function bundle(entry) {
  const entryPath = path.resolve(root, entry);
  if (!existsSync(entryPath)) throw new Error(`serveModulePage: no entry file ${entry} (paths are relative to the repository root)`);
  const specifier = `./${path.relative(root, entryPath).split(path.sep).join("/")}`;
  let result;
  try {
    result = await esbuild.build({
      stdin: {
        // The flag is set once the entry and everything it imports have run.
        contents: `import ${JSON.stringify(specifier)};\nglobalThis.__pageReady = true;\n`,
        resolveDir: root,
        sourcefile: "page-entry.js",
        loader: "js",
      },
      bundle: true,
      format: "esm",
      platform: "browser",
      target: ["es2022"],
      jsx: "automatic",
      nodePaths: [uiModules],
      define: { "process.env.NODE_ENV": '"production"' },
      outdir: path.join(root, "build/module-page"),
      entryNames: "page",
      write: false,
      logLevel: "silent",
    });
  } catch (error) {
    const messages = (error.errors ?? []).map(
      (e) => `${e.location ? `${e.location.file}:${e.location.line}: ` : ""}${e.text}`,
    );
    const hint = existsSync(uiModules) ? "" : " (ui/node_modules is missing: run npm ci in ui/)";
    throw new Error(`serveModulePage: cannot bundle ${entry}: ${messages.join("; ") || error.message}${hint}`);
  }
  const script = result.outputFiles.find((file) => file.path.endsWith(".js"))?.contents;
  const style = result.outputFiles.find((file) => file.path.endsWith(".css"))?.contents ?? null;
  return { script, style };
}

export async function serveModulePage(entry, { files = {} } = {}) {
  for (const [name, source] of Object.entries(files)) {
    if (Buffer.isBuffer(source) || source instanceof Uint8Array) continue;
    if (typeof source !== "string" || !path.isAbsolute(source) || !existsSync(source)) {
      throw new Error(`serveModulePage: fixture ${name} must be a Buffer or the absolute path of a file, not ${source}`);
    }
  }
  const { script, style } = await bundle(entry);
  const html = (nonce) =>
    [
      "<!doctype html>",
      '<html lang="en"><head><meta charset="utf-8"><title>test page</title>',
      '<script src="/prelude.js"></script>',
      style ? '<link rel="stylesheet" href="/page.css">' : "",
      '<script type="module" src="/page.js"></script>',
      `<style nonce="${nonce}"></style>`,
      '</head><body><div id="root"></div></body></html>',
    ].join("\n");
  let decodeWorker = null;
  const send = (response, status, type, body, extra = {}) => {
    response.writeHead(status, { "Content-Type": type, "Cache-Control": "no-store", ...extra });
    response.end(body);
  };

  const server = http.createServer(async (request, response) => {
    const pathname = decodeURIComponent(new URL(request.url, "http://127.0.0.1").pathname);
    try {
      if (pathname === "/" || pathname === "/index.html") {
        const nonce = randomBytes(16).toString("base64");
        const policy =
          "default-src 'self'; img-src 'self' blob: data:; style-src 'self' " +
          `'nonce-${nonce}'; worker-src 'self'; connect-src 'self'; script-src 'self'`;
        return send(response, 200, types[".html"], html(nonce), { "Content-Security-Policy": policy });
      }
      if (pathname === "/prelude.js") return send(response, 200, types[".js"], pagePrelude);
      if (pathname === "/page.js") return send(response, 200, types[".js"], script);
      if (pathname === "/page.css" && style) return send(response, 200, types[".css"], style);
      // The decode worker as the program serves it, built from the interface's sources.
      if (pathname === `/${DECODE_WORKER_FILE}`) {
        decodeWorker ??= bundleDecodeWorker(esbuild, { minify: false });
        return send(response, 200, types[".js"], await decodeWorker);
      }
      if (pathname.startsWith("/fixtures/")) {
        const name = pathname.slice("/fixtures/".length);
        if (!Object.hasOwn(files, name)) return send(response, 404, types[".txt"], `no fixture ${name}`);
        const source = files[name];
        const body = Buffer.isBuffer(source) || source instanceof Uint8Array ? source : await readFile(source);
        return send(response, 200, typeOf(name), body);
      }
      const file = path.resolve(publicDir, `.${pathname}`);
      if (file.startsWith(publicDir + path.sep) && existsSync(file)) {
        return send(response, 200, typeOf(file), await readFile(file));
      }
      return send(response, 404, types[".txt"], `not found: ${pathname}`);
    } catch (error) {
      return send(response, 500, types[".txt"], String(error.message));
    }
  });
  const port = await listenOnTestPort(server);
  return {
    url: `http://127.0.0.1:${port}/`,
    close() {
      return new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      });
    },
  };
}
