import { fileURLToPath } from "node:url";
import tailwindcss from "@tailwindcss/vite";
import * as esbuild from "esbuild";
import type { Plugin } from "vite";
import { DECODE_WORKER_FILE, bundleDecodeWorker } from "./decodeWorkerBundle.mjs";
import { defineConfig } from "vitest/config";

const uiDir = fileURLToPath(new URL(".", import.meta.url));

// sonner adds its stylesheet as a <style> element when its module loads; the page's policy (a nonce
// in style-src) blocks that element. app/index.css imports the same stylesheet into the bundle, and
// this drops the injection. It fails the build if sonner ever injects some other way.
function sonnerStylesInBundle(): Plugin {
  const injection = /__insertCSS\("(?:[^"\\]|\\.)*"\);?/;
  return {
    name: "corvessa:sonner-styles-in-bundle",
    transform(code, id) {
      if (!/[\\/]node_modules[\\/]sonner[\\/]dist[\\/]index\.mjs$/.test(id)) return null;
      if (!injection.test(code)) this.error("sonner's stylesheet injection has changed; check app/index.css");
      return { code: code.replace(injection, ""), map: null };
    },
  };
}

// The styling tool's reset names ::before and ::after in its universal rule. In the program's
// engine that makes every restyle of the whole page (the dialogs' scroll lock restyles it as each
// dialog opens and closes) resolve both pseudo-elements of every element: 7-8 ms instead of 4-5.
// The rule keeps applying to every element; the few elements that draw a pseudo-element get the
// same reset from app/index.css. It fails the build if the reset is ever written another way.
function resetWithoutUniversalPseudoElements(): Plugin {
  const universal = /\*\s*,\s*::?after\s*,\s*::?before\s*,(\s*::backdrop\s*(?:,\s*::file-selector-button\s*)?\{\s*box-sizing:\s*border-box;)/g;
  return {
    name: "corvessa:reset-without-universal-pseudo-elements",
    apply: "build",
    transform(code, id) {
      if (!/[\\/]app[\\/]index\.css(?:\?|$)/.test(id)) return null;
      if (code.match(universal)?.length !== 1) this.error("the styling tool's reset has changed; check app/index.css");
      return { code: code.replace(universal, "*,$1"), map: null };
    },
  };
}

// The decode worker is a script of its own beside the page's one bundle (the core embeds one script
// under assets/), served from keyboard-config/ as the other workers are.
function decodeWorkerScript(): Plugin {
  return {
    name: "corvessa:decode-worker",
    apply: "build",
    async generateBundle() {
      this.emitFile({ type: "asset", fileName: DECODE_WORKER_FILE, source: await bundleDecodeWorker(esbuild) });
    },
  };
}

export default defineConfig({
  root: uiDir,
  base: "/",
  // Files served as they are (worker scripts, grids, GIFs) live at the repository root.
  publicDir: fileURLToPath(new URL("../public", import.meta.url)),
  // JSX goes straight through esbuild's automatic runtime; no React plugin (no fast refresh needed).
  esbuild: { jsx: "automatic", jsxImportSource: "react" },
  plugins: [tailwindcss(), resetWithoutUniversalPseudoElements(), sonnerStylesInBundle(), decodeWorkerScript()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    // The core embeds exactly one script and one stylesheet and hashes the script for its
    // content-security policy: no split chunks, no preload helper, no separate CSS per chunk.
    cssCodeSplit: false,
    modulePreload: false,
    rollupOptions: {
      onwarn(warning, warn) {
        // The "use client" markers of React libraries mean nothing in one client-side bundle.
        if (warning.code === "MODULE_LEVEL_DIRECTIVE") return;
        warn(warning);
      },
      output: {
        inlineDynamicImports: true,
        entryFileNames: "assets/[name]-[hash].js",
        // The one stylesheet is named after the entry, like the script.
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith(".css"))
            ? "assets/index-[hash][extname]"
            : "assets/[name]-[hash][extname]",
      },
    },
  },
  test: {
    environment: "jsdom",
    // A neutral, non-loopback page address: no host transport is detected unless a test sets one up.
    environmentOptions: { jsdom: { url: "http://app.test/" } },
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["node_modules/**", "dist/**"],
    // The screen tests query whole workspaces through jsdom: seconds each on a loaded two-core
    // machine, where the default 5 s has been seen to run out.
    testTimeout: 20_000,
  },
});
