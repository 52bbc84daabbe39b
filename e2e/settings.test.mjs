// The settings dialog in both engines against the devhost with a simulated WIN60 HE: the program's
// version, start at login as the service holds it after each toggle, and a USB compatibility
// report scanned, read and saved.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { eachEngine } from "./support/engines.mjs";
import { openDevhostPage, closeDevhostPage } from "./support/devhostPage.mjs";
import { waitInPage, catchDownload } from "./support/pageActions.mjs";
import { until } from "./support/waits.mjs";

const logs = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../build/test-logs");

// Runs in the page: the start-at-login switch once it can be used.
const readSwitch = (page) =>
  page.evaluate(() => {
    const box = document.querySelector('[data-testid="autostart"]');
    return { checked: box.checked, disabled: box.disabled };
  });

eachEngine("settings", (engine) => {
  let host;
  let page;
  // After two frames, so that the picture shows what the page has just become.
  const shot = async (name) => {
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    await page.screenshot(path.join(logs, `settings-${engine}-${name}.png`));
  };

  before(async () => ({ host, page } = await openDevhostPage(engine, "win60he")));
  after(() => closeDevhostPage({ host, page }));

  test("version, start at login re-read after each toggle, and a saved USB report", async () => {
    await waitInPage(page, '[data-testid="choose-en"]', { click: true });
    await waitInPage(page, '[data-testid="language-continue"]', { enabled: true, click: true });
    await waitInPage(page, '[data-testid="settings"]', { click: true });
    await waitInPage(page, '[data-testid="settings-dialog"]', { text: "Settings" });
    assert.equal(await waitInPage(page, '[data-testid="app-version"]'), "v0.1.8");
    // The donation card's QR image comes from the embedded assets and decodes.
    const qr = await page.evaluate(async () => {
      const image = document.querySelector('[data-testid="donation-card"] img');
      await image.decode();
      return [image.naturalWidth > 0, new URL(image.src).pathname];
    });
    assert.deepEqual(qr, [true, "/donation-qr.png"]);
    await shot("1-opened");

    // Start at login: off on a fresh devhost; each toggle is what the service then answers.
    assert.deepEqual(await until("the switch is read", async () => {
      const state = await readSwitch(page);
      return state.disabled ? null : state;
    }), { checked: false, disabled: false });
    for (const expected of [true, false]) {
      await waitInPage(page, '[data-testid="autostart"]', { enabled: true, click: true });
      await until(`the switch reads ${expected}`, async () => {
        const state = await readSwitch(page);
        return !state.disabled && state.checked === expected;
      });
      assert.deepEqual(await host.ipc("autostart:is_enabled"), { ok: expected });
    }

    // The diagnostics panel lists the simulated keyboard, reads its interface and saves the report.
    await waitInPage(page, '[data-testid="usb-diagnostics"] summary', { click: true });
    await waitInPage(page, '[data-testid="usb-diagnostic-scan"]', { text: "Scan USB devices", enabled: true, click: true });
    const entry = "^AULA WIN60 HE · VID:PID 2E3C:C365Usage FF";
    await waitInPage(page, '[data-testid="usb-diagnostics"] [role="group"] button', { text: entry, enabled: true, click: true });
    const shown = await until("the report is shown", () =>
      page.evaluate(() => document.querySelector('[data-testid="usb-diagnostic-report"]')?.value ?? null),
    );
    const report = JSON.parse(shown);
    await page.evaluate(() => document.querySelector('[data-testid="usb-diagnostic-download"]').scrollIntoView());
    await shot("2-usb-report");
    assert.equal(shown, JSON.stringify(report, null, 2));
    assert.deepEqual(Object.keys(report), [
      "schema",
      "purpose",
      "createdAt",
      "mode",
      "compatibility",
      "descriptorTruncated",
      "browser",
      "devices",
      "descriptorStatus",
    ]);
    assert.equal(report.descriptorStatus, "read");
    assert.equal(report.descriptorTruncated, false);
    assert.deepEqual(
      report.devices.map((device) => [device.productName, device.usbId]),
      [["AULA WIN60 HE", "2E3C:C365"]],
    );
    assert.deepEqual(report.devices[0].collections[0].outputReports, [
      { reportId: 1, items: [{ reportSize: 8, reportCount: 63 }] },
    ]);

    const saved = await catchDownload(page, "Download USB report (.json)");
    assert.deepEqual(saved, { name: "keyboard-usb-diagnostic.json", type: "application/json", text: shown });
    assert.deepEqual(await page.policyViolations(), []);
  });
});
