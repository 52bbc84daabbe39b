// Steps of the browser journeys: waiting in the page for an element (and clicking it), waiting
// for a condition outside it, and reading a simulated keyboard's LEDs.
import assert from "node:assert/strict";

// Runs in the page: waits until `selector` matches an element whose text matches the pattern
// `text` (when given) and that is enabled (when asked), clicks it when asked, and returns its text.
export async function waitInPage(page, selector, { text, enabled = false, click = false, timeout = 15_000 } = {}) {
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
export function litColours(leds) {
  return new Set(leds.filter((colour) => colour !== "#000000"));
}

export async function until(what, check, timeout = 10_000) {
  const started = Date.now();
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() - started > timeout) assert.fail(`${what} did not happen within ${timeout} ms`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
