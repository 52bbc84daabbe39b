// Focus after each dialog, in both engines against the devhost with a simulated WIN60 HE: opened
// by a pointer click or by a key, every dialog gives focus back to the control that opened it.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { eachEngine } from "./support/engines.mjs";
import { openDevhostPage, closeDevhostPage } from "./support/devhostPage.mjs";
import { chooseFile, waitInPage } from "./support/pageActions.mjs";
import { until } from "./support/waits.mjs";

eachEngine("focus after dialogs", (engine) => {
  let host;
  let page;

  before(async () => ({ host, page } = await openDevhostPage(engine, "win60he")));
  after(() => closeDevhostPage({ host, page }));

  // Runs in the page: names the element that has focus by its test id, label or text.
  const focused = () =>
    page.evaluate(() => {
      const element = document.activeElement;
      if (!element || element === document.body) return "body";
      return element.dataset.testid ?? element.getAttribute("aria-label") ?? element.textContent.trim();
    });
  const focusReturnsTo = (name) =>
    until(`focus is back on "${name}"`, async () => ((await focused()) === name ? true : null));
  // Runs in the page: the button whose text or label is `name` gets the mark the pointer clicks on.
  const markButton = (name) =>
    page.evaluate((name) => {
      for (const marked of document.querySelectorAll("[data-e2e-target]")) marked.removeAttribute("data-e2e-target");
      const button = [...document.querySelectorAll("button")].find(
        (element) => element.getAttribute("aria-label") === name || element.textContent.trim() === name,
      );
      button?.setAttribute("data-e2e-target", "");
      return button !== undefined;
    }, name);
  const focusOn = (selector) => page.evaluate((selector) => document.querySelector(selector).focus(), selector);
  // A dialog takes focus in the frame after it appears; a person's keys come after that.
  const dialogHasFocus = () =>
    until("the dialog has focus", () =>
      page.evaluate(() => document.querySelector('[role="dialog"]')?.contains(document.activeElement) || null),
    );
  const dialogOpen = async (text) => {
    await waitInPage(page, '[role="dialog"]', { text });
    await dialogHasFocus();
  };
  const dialogClosed = () =>
    until("the dialog closed", async () => ((await page.evaluate(() => document.querySelector('[role="dialog"]') === null)) ? true : null));
  const closeByEscape = async () => {
    await page.press("Escape");
    await dialogClosed();
  };

  test("settings, the update dialog, Check LEDs, the device chooser declined and chosen, the import dialog and the delete confirmation", async () => {
    await waitInPage(page, '[data-testid="choose-en"]', { click: true });
    await waitInPage(page, '[data-testid="language-continue"]', { enabled: true, click: true });
    await waitInPage(page, '[data-testid="check-leds"]', { enabled: true });

    // Settings, opened by a click and then by Enter.
    await page.click('[data-testid="settings"]');
    await dialogOpen("Settings");
    await closeByEscape();
    await focusReturnsTo("settings");
    await focusOn('[data-testid="settings"]');
    await page.press("Enter");
    await dialogOpen("Settings");
    await closeByEscape();
    await focusReturnsTo("settings");

    // The update dialog, opened from settings, which closes as it opens: focus goes back to the
    // control that opened settings.
    await page.press("Enter");
    await dialogOpen("Settings");
    assert.ok(await markButton("Check for updates"));
    await page.click("[data-e2e-target]");
    await waitInPage(page, '[data-testid="update-later"]');
    await page.click('[data-testid="update-later"]');
    await dialogClosed();
    await focusReturnsTo("settings");

    // Check LEDs from the keyboard.
    await focusOn('[data-testid="check-leds"]');
    await page.press("Enter");
    await dialogOpen("Check LED positions");
    await closeByEscape();
    await focusReturnsTo("check-leds");

    // The device chooser: its button is disabled until the declined connect has ended.
    await focusOn('[data-testid="connect"]');
    await page.press("Enter");
    await waitInPage(page, '[data-testid="device-chooser"]');
    await closeByEscape();
    await focusReturnsTo("connect");

    // The import dialog, opened by the file chosen through the picture button.
    assert.ok(await markButton("Choose GIF / image"));
    await focusOn("[data-e2e-target]");
    const gif = { source: "/keyboard-config/gifs/kiem-tra-vi-tri.gif", name: "Columns.gif", type: "image/gif" };
    await chooseFile(page, 'input[aria-label="Choose a GIF image from your computer"]', gif);
    await dialogOpen("Import GIF into personal library");
    await closeByEscape();
    await focusReturnsTo("Choose GIF / image");

    // The same GIF kept in the personal library, then its delete confirmation, cancelled.
    await chooseFile(page, 'input[aria-label="Choose a GIF image from your computer"]', gif);
    await dialogOpen("Import GIF into personal library");
    await page.press("Enter");
    await dialogClosed();
    assert.ok(await until("the GIF is in the personal library", () => markButton("Delete GIF Columns").then((found) => found || null)));
    await page.click("[data-e2e-target]");
    await dialogOpen("Delete personal GIF");
    await closeByEscape();
    await focusReturnsTo("Delete GIF Columns");

    // A device chosen with Enter: once connected, the same control, now "disconnect", has focus.
    await focusOn('[data-testid="connect"]');
    await page.press("Enter");
    await waitInPage(page, '[data-testid="device-chooser"]');
    await dialogHasFocus();
    await page.press("Enter");
    await dialogClosed();
    await focusReturnsTo("disconnect");

    assert.deepEqual(await page.policyViolations(), []);
  });
});
