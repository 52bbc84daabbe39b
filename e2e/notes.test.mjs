// The experimental-support note in both engines against the devhost with a simulated WIN60 SE and
// HERO68 HE: the banner on connection, put away for the WIN60 SE across a reload, while the
// HERO68 HE still shows its own; the badge opens the note whatever the banner.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startDevhost } from "./support/devhost.mjs";
import { eachEngine, openPage } from "./support/engines.mjs";
import { waitInPage } from "./support/pageActions.mjs";
import { until } from "./support/waits.mjs";

const logs = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../build/test-logs");
const WIN60_SE_KEY = "qzv:corvessa:experimental:v1:win60-se:38A6:291A";

eachEngine("experimental notes", (engine) => {
  let host;
  let page;
  const shot = async (name) => {
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    await page.screenshot(path.join(logs, `notes-${engine}-${name}.png`));
  };
  const banner = () => page.evaluate(() => document.querySelector('[data-testid="experimental-banner"]')?.textContent ?? null);

  async function connect(chooser) {
    await waitInPage(page, '[data-testid="connect"]', { text: "^Connect keyboard$", enabled: true, click: true });
    await waitInPage(page, '[data-testid="device-chooser"] button', { text: `^${chooser} · Device \\d+$`, click: true });
    await waitInPage(page, '[data-testid="disconnect"]', { enabled: true });
  }
  async function disconnect() {
    await waitInPage(page, '[data-testid="disconnect"]', { enabled: true, click: true });
    await waitInPage(page, '[data-testid="connect"]', { text: "^Connect keyboard$", enabled: true });
  }

  before(async () => {
    host = await startDevhost("win60se", "hero68he");
    page = await openPage(engine, `${host.origin}/`);
  });
  after(async () => {
    await page?.close();
    await host?.stop();
  });

  test("the banner is put away per model and device, and the badge still opens the note", async () => {
    await waitInPage(page, '[data-testid="choose-en"]', { click: true });
    await waitInPage(page, '[data-testid="language-continue"]', { enabled: true, click: true });

    await connect("AULA WIN60 SE · 38A6:291A");
    await waitInPage(page, '[data-testid="experimental-banner"]', { text: "^WIN60 SE support is experimental" });
    await shot("1-banner");
    await waitInPage(page, '[data-testid="experimental-banner"] button', { text: "^Collapse warning$", click: true });
    await until("the banner is gone", async () => (await banner()) === null);
    assert.equal(await page.evaluate((key) => localStorage.getItem(key), WIN60_SE_KEY), "1");
    await disconnect();

    // A later session of the same board: no banner, and the badge still holds the note.
    await page.goto(`${host.origin}/`);
    await connect("AULA WIN60 SE · 38A6:291A");
    await waitInPage(page, '[data-testid="experimental-badge"]', { text: "^Experimental$", click: true });
    await waitInPage(page, '[data-testid="experimental-note"]', { text: "WIN60 SE support is experimental" });
    await shot("2-note");
    assert.equal(await banner(), null);
    await waitInPage(page, '[data-testid="experimental-note"] button', { text: "^Close$", click: true });
    await disconnect();

    await connect("AULA HERO68 HE · 372E:103E");
    await waitInPage(page, '[data-testid="experimental-banner"]', { text: "^HERO68 HE support is experimental" });
    await disconnect();
    assert.deepEqual(await page.policyViolations(), []);
  });
});
