// Updates from a signed feed in both engines against the devhost's updater: the new version is
// announced, a good package reaches "ready" and installs (the devhost only reports what it would
// install), a tampered one shows the download error.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { devhostBinary } from "../ui/testing/devhostProcess.mjs";
import { startDevhostWith } from "./support/devhost.mjs";
import { eachEngine, openPage } from "./support/engines.mjs";
import { waitInPage } from "./support/pageActions.mjs";
import { until } from "./support/waits.mjs";
import { startReleases } from "./support/releases.mjs";
import { simulatedProgram } from "./support/window.mjs";

const READY =
  "Update downloaded and verified. Installation will stop lighting, disconnect USB and close the app. Saved settings will be kept.New version: 0.2.0";

// Runs in the page: what the update dialog shows, or null while it is closed.
const readDialog = (page) =>
  page.evaluate(() => {
    const dialog = document.querySelector('[data-testid="update-dialog"]');
    if (!dialog) return null;
    return {
      status: dialog.querySelector('[data-testid="update-status"]').textContent,
      alert: dialog.querySelector('[role="alert"]')?.textContent ?? null,
      buttons: [...dialog.querySelectorAll("button")].map((button) => button.dataset.testid ?? button.textContent),
    };
  });

eachEngine("updates from a feed", (engine) => {
  let releases;
  let host;
  let page;
  const dialogReads = (what, status) =>
    until(what, async () => {
      const dialog = await readDialog(page);
      return dialog?.status === status ? dialog : null;
    });

  before(async () => {
    releases = await startReleases({ version: "0.2.0", notes: "Faster frames.\nFewer bugs." });
    host = await startDevhostWith({ sims: ["win60he"], args: releases.devhostArgs });
    page = await openPage(engine, `${host.origin}/`);
  });
  after(async () => {
    await page?.close();
    await host?.stop();
    await releases?.close();
  });

  test("announced, downloaded and verified, refused when tampered, installed", async () => {
    await waitInPage(page, '[data-testid="choose-en"]', { click: true });
    await waitInPage(page, '[data-testid="language-continue"]', { enabled: true, click: true });
    // The first check runs when the main screen shows: a toast and the header's badge.
    await waitInPage(page, "[data-sonner-toast]", { text: "Version 0\\.2\\.0 is available" });
    await waitInPage(page, '[data-testid="header-update"]', { text: "^Update 0\\.2\\.0 available$", click: true });
    await waitInPage(page, '[data-testid="update-notes"]', { text: "Faster frames\\.\nFewer bugs\\." });
    await waitInPage(page, '[data-testid="update-download"]', { click: true });
    assert.deepEqual(await dialogReads("the good package is ready", READY), {
      status: READY,
      alert: null,
      buttons: ["update-discard", "update-install", "update-later", "Close"],
    });

    // The same signature over other bytes: never "ready".
    await waitInPage(page, '[data-testid="update-discard"]', { click: true });
    releases.servePackage(true);
    await waitInPage(page, '[data-testid="update-check"]', { click: true });
    await waitInPage(page, '[data-testid="update-download"]', { click: true });
    const refused = await until("the tampered package is refused", async () => {
      const dialog = await readDialog(page);
      return dialog?.alert ? dialog : null;
    });
    assert.deepEqual(refused, {
      status: "",
      alert: "Download failed or the update signature is invalid. Please try again.",
      buttons: ["update-check", "update-later", "Close"],
    });

    releases.servePackage(false);
    await waitInPage(page, '[data-testid="update-check"]', { click: true });
    await waitInPage(page, '[data-testid="update-download"]', { click: true });
    await dialogReads("the good package is ready again", READY);
    await waitInPage(page, '[data-testid="update-install"]', { enabled: true, click: true });
    await dialogReads("the install has been handed over", "Installer launched. If the app does not restart, open Corvessa after installation.");
    assert.equal(await page.evaluate(() => document.querySelector('[data-testid="header-update"]')), null);
    // The workspace is back with a fresh connection manager.
    await waitInPage(page, '[data-testid="connect"]', { enabled: true });
    assert.deepEqual(await page.policyViolations(), []);
  });
});

test("a certificate file that cannot be read is refused at start, by the devhost and the simulated program", async () => {
  const releases = await startReleases({ version: "0.2.0", notes: "Notes" });
  const folder = mkdtempSync(path.join(os.tmpdir(), "corvessa-ca-"));
  try {
    const missing = path.join(folder, "missing.pem");
    const feedAndKey = releases.devhostArgs.slice(0, releases.devhostArgs.indexOf("--update-ca"));
    for (const binary of [devhostBinary, simulatedProgram]) {
      for (const [file, why] of [[missing, "No such file or directory"], [folder, "not a regular file"]]) {
        const run = spawnSync(binary, [...feedAndKey, "--update-ca", file], { encoding: "utf8", timeout: 10_000 });
        assert.deepEqual(
          { status: run.status, stderr: run.stderr },
          { status: 2, stderr: `--update-ca: cannot read ${file}: ${why}\n` },
          `${path.basename(binary)} with ${file}`,
        );
      }
    }
  } finally {
    rmSync(folder, { recursive: true, force: true });
    await releases.close();
  }
});
