// Debian's Chromium, headless, with the flags this closed network needs.
import { chromium } from "playwright-core";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

const executablePath = process.env.CHROMIUM ?? "/usr/bin/chromium";
const args = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

// Why this machine cannot run Chromium, or null when it can.
export function chromiumMissing() {
  return existsSync(executablePath) ? null : `${executablePath} is missing (scripts/setup installs chromium)`;
}

export function launchChromium() {
  return chromium.launch({ executablePath, headless: true, args, timeout: 30_000 });
}

export async function openBrowser() {
  const profile = mkdtempSync(path.join(tmpdir(), "corvessa-chromium-"));
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, { executablePath, headless: true, args, timeout: 30_000 });
  } catch (error) {
    rmSync(profile, { recursive: true, force: true });
    throw error;
  }
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
