// The interface as the devhost serves it, in Chromium: the policy blocks nothing of
// our own, and the placeholder is styled before the script mounts.
import { test } from "node:test";
import assert from "node:assert/strict";
import { startDevhost } from "./support/devhost.mjs";
import { openBrowser } from "./support/browser.mjs";

test("the entry page loads without a policy violation and on the dark background", async () => {
  const host = await startDevhost("win60he");
  const browser = await openBrowser();
  try {
    const page = await browser.context.newPage();
    await page.addInitScript(() => {
      window.__violations = [];
      document.addEventListener("securitypolicyviolation", (event) => {
        window.__violations.push(`${event.violatedDirective} ${event.blockedURI}`);
      });
    });
    const consoleErrors = [];
    page.on("console", (message) => {
      if (message.type() === "error") consoleErrors.push(message.text());
    });
    const response = await page.goto(`${host.origin}/`, { waitUntil: "load" });
    assert.equal(response.status(), 200);
    const policy = response.headers()["content-security-policy"];
    const nonce = /'nonce-([^']+)'/.exec(policy)?.[1];
    assert.ok(nonce, policy);
    assert.equal(await page.locator("style[nonce]").first().evaluate((style) => style.nonce), nonce);

    await page.waitForTimeout(300);  // let the bundle mount and its styles apply
    assert.deepEqual(await page.evaluate(() => window.__violations), []);
    assert.equal(
      await page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor),
      "rgb(17, 17, 19)",
    );
    assert.match(await page.title(), /Corvessa/);
    assert.deepEqual(consoleErrors, []);

    // The bridge reaches the real core: the page lists the simulated keyboard.
    const listed = await page.evaluate(async () => {
      const response = await fetch("/ipc/hid_list", { method: "POST", body: "{}" });
      return response.json();
    });
    assert.equal(listed.ok[0].productName, "AULA WIN60 HE");

    // A second load gets a fresh nonce.
    const again = await page.reload({ waitUntil: "load" });
    const nonceAgain = /'nonce-([^']+)'/.exec(again.headers()["content-security-policy"])?.[1];
    assert.notEqual(nonceAgain, nonce);
  } finally {
    await browser.close();
    await host.stop();
  }
});

test("a page of another site cannot drive the simulated keyboards", async () => {
  const host = await startDevhost("win60he");
  const other = await startDevhost("win60he");
  const browser = await openBrowser();
  try {
    const page = await browser.context.newPage();
    // A page of that origin without our policy (which would keep its requests home anyway).
    const blank = await page.goto(`${other.origin}/sim`, { waitUntil: "load" });
    assert.equal(blank.headers()["content-security-policy"], undefined);
    // A simple POST needs no preflight, and a no-cors one hides the answer from the page: only
    // the devhost's own check stands between this page and the keyboard.
    const attempts = await page.evaluate(async (target) => {
      const results = [];
      for (const [path, init] of [
        ["/sim/win60he/fault", { method: "POST", mode: "no-cors", headers: { "Content-Type": "text/plain" }, body: '{"kind":"unplug"}' }],
        ["/ipc/hid_list", { method: "POST", mode: "no-cors", headers: { "Content-Type": "text/plain" }, body: "{}" }],
        ["/sim", { mode: "cors" }],
      ]) {
        try {
          results.push((await fetch(`${target}${path}`, init)).type);
        } catch (error) {
          results.push(`refused: ${error.name}`);
        }
      }
      return results;
    }, host.origin);
    assert.deepEqual(attempts, ["opaque", "opaque", "refused: TypeError"]);
    assert.equal((await host.get("/sim"))[0].state, "own-lighting");
  } finally {
    await browser.close();
    await other.stop();
    await host.stop();
  }
});
