// The update dialog in both engines against the devhost without a release feed: opened from the
// settings, it checks again and says that this build has no updates configured (not that it is up
// to date); no badge, no announcement.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { eachEngine } from "./support/engines.mjs";
import { openDevhostPage, closeDevhostPage } from "./support/devhostPage.mjs";
import { waitInPage } from "./support/pageActions.mjs";
import { until } from "./support/waits.mjs";

// Runs in the page: what the update dialog shows, or null while it is closed.
const readDialog = (page) =>
  page.evaluate(() => {
    const dialog = document.querySelector('[data-testid="update-dialog"]');
    if (!dialog) return null;
    return {
      title: dialog.querySelector("h2")?.textContent ?? null,
      status: dialog.querySelector('[data-testid="update-status"]').textContent,
      buttons: [...dialog.querySelectorAll("button")].map((button) => button.textContent),
      badge: document.querySelector('[data-testid="header-update"]') !== null,
      toasts: document.querySelectorAll("[data-sonner-toast]").length,
    };
  });

eachEngine("updates", (engine) => {
  let host;
  let page;

  before(async () => ({ host, page } = await openDevhostPage(engine, "win60he")));
  after(() => closeDevhostPage({ host, page }));

  test("the settings' update check opens the dialog, which says updates are not configured", async () => {
    await waitInPage(page, '[data-testid="choose-en"]', { click: true });
    await waitInPage(page, '[data-testid="language-continue"]', { enabled: true, click: true });
    await waitInPage(page, '[data-testid="settings"]', { click: true });
    await waitInPage(page, '[data-testid="update-control"]', { text: "Check for updates", click: true });
    await waitInPage(page, '[data-testid="update-dialog"]', { text: "Current version: 0\\.1\\.8" });
    const shown = await until("the check has finished", async () => {
      const dialog = await readDialog(page);
      return dialog?.status === "Updates are not configured in this build." ? dialog : null;
    });
    assert.deepEqual(shown, {
      title: "Update Corvessa",
      status: "Updates are not configured in this build.",
      buttons: ["Later", "Close"],
      badge: false,
      toasts: 0,
    });
    assert.equal(await page.evaluate(() => document.querySelector('[data-testid="settings-dialog"]')), null);

    await waitInPage(page, '[data-testid="update-later"]', { click: true });
    await until("the dialog has closed", async () => (await readDialog(page)) === null);
    assert.deepEqual(await page.policyViolations(), []);
  });
});
