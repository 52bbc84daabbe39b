// A person's first session, in both engines, against the devhost with a simulated WIN60 HE: the
// language screen, the model picker, connecting through the device chooser, playing a built-in GIF
// and a solid colour, stopping (the keyboard's own lighting comes back) and disconnecting, without
// a policy violation.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startDevhost } from "./support/devhost.mjs";
import { eachEngine, openPage } from "./support/engines.mjs";

const logs = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../build/test-logs");

// Runs in the page: waits until `selector` matches an element for which `check` (given as source)
// holds, then clicks it when asked.
async function waitInPage(page, selector, { text, enabled = false, click = false, timeout = 15_000 } = {}) {
  const found = await page.evaluate(
    async ([selector, text, enabled, click, timeout]) => {
      const pick = () =>
        [...document.querySelectorAll(selector)].find(
          (element) =>
            (text === null || new RegExp(text).test(element.textContent ?? "")) && (!enabled || !element.disabled),
        );
      for (let waited = 0; waited < timeout; waited += 25) {
        const element = pick();
        if (element) {
          if (click) element.click();
          return element.textContent;
        }
        await new Promise((resolve) => setTimeout(resolve, 25));
      }
      return null;
    },
    [selector, text ?? null, enabled, click, timeout],
  );
  assert.notEqual(found, null, `${selector}${text ? ` /${text}/` : ""} did not appear`);
  return found;
}

// The colours of the lit LEDs: slots without a key of their own stay dark.
function litColours(leds) {
  return new Set(leds.filter((colour) => colour !== "#000000"));
}

async function until(what, check, timeout = 10_000) {
  const started = Date.now();
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() - started > timeout) assert.fail(`${what} did not happen within ${timeout} ms`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

eachEngine("first session with a WIN60 HE", (engine) => {
  let host;
  let page;
  // After two frames, so that the picture shows what the page has just become.
  const shot = async (name) => {
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    await page.screenshot(path.join(logs, `journey-${engine}-${name}.png`));
  };
  const keyboard = async () => (await host.get("/sim")).find((sim) => sim.name === "win60he");

  before(async () => {
    host = await startDevhost("win60he");
    page = await openPage(engine, `${host.origin}/`);
  });
  after(async () => {
    await page?.close();
    await host?.stop();
  });

  test("language, picker, connect through the chooser, built-in GIF, stop, solid colour, stop, disconnect", async () => {
    await waitInPage(page, '[data-testid="language-welcome"]');
    assert.equal(
      await page.evaluate(() => document.querySelector('[data-testid="language-continue"]').disabled),
      true,
    );
    await shot("1-language");
    await waitInPage(page, '[data-testid="choose-en"]', { click: true });
    await waitInPage(page, '[data-testid="language-continue"]', { enabled: true, click: true });
    await waitInPage(page, '[data-testid="connect"]', { text: "^Connect keyboard$", enabled: true });
    assert.equal(await page.evaluate(() => localStorage.getItem("qzv:corvessa:locale:v1")), "en");

    // The model picker opens under its trigger, right-aligned and inside the window, and closes on
    // Escape.
    const picker = await page.evaluate(async () => {
      const trigger = document.querySelector('[data-testid="preview-keyboard"]');
      trigger.focus();
      trigger.click();
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      const popup = document.querySelector('[data-testid="preview-keyboard-popup"]');
      const box = popup.getBoundingClientRect();
      const at = trigger.getBoundingClientRect();
      const result = {
        inBody: popup.parentElement === document.body,
        options: popup.querySelectorAll('[role="option"]').length,
        top: Math.round(box.top - at.bottom),
        right: Math.round(Math.min(at.right, innerWidth - 12) - box.right),
        width: Math.round(box.width),
      };
      trigger.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
      await new Promise((resolve) => setTimeout(resolve, 50));
      result.closed = document.querySelector('[data-testid="preview-keyboard-popup"]') === null;
      return result;
    });
    assert.deepEqual(picker, { inBody: true, options: 13, top: 8, right: 0, width: 328, closed: true });

    assert.equal((await keyboard()).state, "own-lighting");
    const ownLighting = await host.get("/sim/win60he/leds");

    // One keyboard attached, and still the chooser asks.
    await waitInPage(page, '[data-testid="connect"]', { click: true });
    await waitInPage(page, '[data-testid="device-chooser"] button', { text: "2E3C:C365 · Device 1$" });
    await shot("2-chooser");
    await waitInPage(page, '[data-testid="device-chooser"] button', { text: "2E3C:C365 · Device 1$", click: true });
    await waitInPage(page, '[data-testid="disconnect"]', { enabled: true });
    assert.match(await waitInPage(page, '[data-testid="usb-status"]'), /USB connected/);
    assert.equal(
      await page.evaluate(() => document.querySelector('[data-testid="preview-keyboard"]').disabled),
      true,
      "the picker is locked while connected",
    );

    // The built-in colour-test GIF (one solid colour per frame, 500 ms each), chosen in the
    // built-in library and played: the keyboard shows its colours one after the other.
    await waitInPage(page, '[data-testid="gif-item"][data-filename="kiem-tra-mau.gif"]', { enabled: true, click: true });
    await waitInPage(page, '[data-testid="play"]', { enabled: true, timeout: 20_000 });
    await shot("3-gif-opened");
    await waitInPage(page, '[data-testid="play"]', { enabled: true, click: true });
    const seen = new Set();
    await until(
      "the keyboard shows the GIF's red, green and blue frames",
      async () => {
        const leds = await host.get("/sim/win60he/leds");
        const lit = litColours(leds);
        if (lit.size === 1) seen.add([...lit][0]);
        return ["#ff0000", "#00ff00", "#0000ff"].every((colour) => seen.has(colour));
      },
      15_000,
    );
    assert.equal((await keyboard()).state, "software-lighting");
    assert.match(await waitInPage(page, '[data-testid="usb-status"]'), /USB connected · Streaming lighting/);
    await shot("4-gif-playing");

    await waitInPage(page, '[data-testid="stop"]', { enabled: true, click: true });
    await until("the keyboard's own lighting is back", async () => (await keyboard()).state === "own-lighting");
    assert.deepEqual(await host.get("/sim/win60he/leds"), ownLighting);
    await shot("5-stopped");

    // A solid red on every LED, and stop again.
    await waitInPage(page, "button", { text: "^Red$", enabled: true, click: true });
    await until("the keyboard shows red", async () => {
      const leds = await host.get("/sim/win60he/leds");
      const lit = litColours(leds);
      return lit.size === 1 && lit.has("#ff0000") && leds.filter((colour) => colour === "#ff0000").length >= 61;
    });
    assert.equal((await keyboard()).state, "software-lighting");
    await shot("6-solid");
    await waitInPage(page, '[data-testid="stop"]', { enabled: true, click: true });
    await until("the keyboard's own lighting is back", async () => (await keyboard()).state === "own-lighting");
    assert.deepEqual(await host.get("/sim/win60he/leds"), ownLighting);

    await waitInPage(page, '[data-testid="disconnect"]', { enabled: true, click: true });
    await waitInPage(page, '[data-testid="connect"]', { text: "^Connect keyboard$", enabled: true });
    assert.match(await waitInPage(page, '[data-testid="usb-status"]'), /USB disconnected/);
    assert.equal((await keyboard()).state, "own-lighting");
    await shot("7-disconnected");

    assert.deepEqual(await page.policyViolations(), []);
  });
});
