// The interface as the devhost serves it: the policy blocks nothing of our own, the placeholder
// is styled before the script mounts, and the page reaches the real core, in both engines.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { openBrowser } from "./support/browser.mjs";
import { decodeBuiltInGifInWorker } from "./support/decodeWorker.mjs";
import { startDevhost } from "./support/devhost.mjs";
import { eachEngine } from "./support/engines.mjs";
import { openDevhostPage, closeDevhostPage } from "./support/devhostPage.mjs";

const nonceOf = (policy) => /'nonce-([^']+)'/.exec(policy ?? "")?.[1];

test("every load of the entry page gets a policy with a fresh style nonce", async () => {
  const host = await startDevhost("win60he");
  try {
    const first = await fetch(`${host.origin}/`);
    assert.equal(first.status, 200);
    const policy = first.headers.get("content-security-policy");
    const nonce = nonceOf(policy);
    assert.ok(nonce, policy);
    // The page's own style element carries the nonce of its response.
    assert.match(await first.text(), new RegExp(`<style nonce="${nonce.replace(/[+/=]/g, "\\$&")}">`));
    const again = await fetch(`${host.origin}/`);
    const nonceAgain = nonceOf(again.headers.get("content-security-policy"));
    assert.ok(nonceAgain);
    assert.notEqual(nonceAgain, nonce);
  } finally {
    await host.stop();
  }
});

eachEngine("the entry page", (engine) => {
  let host;
  let page;
  before(async () => ({ host, page } = await openDevhostPage(engine, "win60he")));
  after(() => closeDevhostPage({ host, page }));

  test("loads without a policy violation, on the dark background, and mounts", async () => {
    // Once the bundle has mounted, the start-up placeholder is gone.
    const mounted = await page.evaluate(async () => {
      for (let waited = 0; waited < 5000 && document.getElementById("startup"); waited += 20) {
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      return !document.getElementById("startup") && document.getElementById("root").childElementCount > 0;
    });
    assert.ok(mounted, "the interface mounted into #root");
    assert.deepEqual(await page.policyViolations(), []);
    assert.deepEqual(
      await page.evaluate(() => [
        getComputedStyle(document.documentElement).backgroundColor,
        document.title,
        document.querySelector("style[nonce]")?.nonce.length > 0,
      ]),
      ["rgb(17, 17, 19)", "Corvessa", true],
    );
  });

  test("runs the playback clock and the USB pacer workers under the page's policy", async () => {
    // A few ticks, each waited for: a busy machine makes them late, never early. Each worker is
    // given 20 s to answer, which only a worker that never runs would need.
    const TICKS = 4;
    const [clock, paced] = await page.evaluate(async (ticks) => {
      const answer = (worker, done, start) =>
        new Promise((resolve) => {
          const timer = setTimeout(() => resolve(null), 20_000);
          worker.onmessage = (event) => {
            if (!done(event)) return;
            worker.onmessage = null;
            clearTimeout(timer);
            resolve(performance.now());
          };
          start?.();
        });
      const created = performance.now();
      const clock = new Worker("/keyboard-config/playback-clock.js");
      let count = 0;
      const ticked = await answer(clock, (event) => event.data === "tick" && ++count === ticks);
      clock.terminate();
      const pacer = new Worker("/keyboard-config/hid-pacer.js?v=2");
      const answered = await answer(pacer, () => true, () => pacer.postMessage(1));
      pacer.terminate();
      return [{ count, ms: ticked === null ? null : ticked - created }, answered !== null];
    }, TICKS);
    assert.equal(clock.count, TICKS, `ticks within 20 s: ${clock.count}`);
    // A tick every 50 ms from the clock's start, which comes after the page created it: the
    // fourth no sooner than 200 ms (less a millisecond for the engines' timer rounding).
    assert.ok(clock.ms >= TICKS * 50 - 1, `the ${TICKS}th tick came ${clock.ms} ms after the clock was created`);
    assert.equal(paced, true);
    assert.deepEqual(await page.policyViolations(), []);
  });

  test("runs the decode worker under the page's policy: a built-in GIF comes back as bitmaps", async () => {
    const reply = await page.evaluate(decodeBuiltInGifInWorker);
    assert.equal(reply.kind, "done", JSON.stringify(reply));
    assert.ok(reply.frames > 0 && reply.bitmaps, JSON.stringify(reply));
    assert.deepEqual(await page.policyViolations(), []);
  });

  test("resets every element and every pseudo-element it draws, without a rule for every element's ::before and ::after", async () => {
    const found = await page.evaluate(() => {
      const knob = document.createElement("span");
      knob.className = "before:absolute";
      const toast = document.createElement("li");
      toast.dataset.sonnerToast = "";
      const plain = document.createElement("div");
      document.body.append(knob, toast, plain);
      const reset = (element, pseudo) => {
        const style = getComputedStyle(element, pseudo);
        return [style.boxSizing, style.borderTopStyle, style.marginTop, style.paddingTop].join(" ");
      };
      // Universal rules naming ::before or ::after, outside the styling tool's fallback for
      // engines without registered custom properties (a feature query this engine does not meet).
      const universal = [];
      const visit = (rules) => {
        for (const rule of rules) {
          if (rule instanceof CSSSupportsRule) continue;
          if (rule.selectorText?.split(",").some((s) => s.trim() === "*") && /:(before|after)/.test(rule.selectorText)) {
            universal.push(rule.selectorText);
          }
          if (rule.cssRules) visit(rule.cssRules);
        }
      };
      for (const sheet of document.styleSheets) visit(sheet.cssRules);
      const result = {
        element: reset(plain),
        knob: reset(knob, "::before"),
        toastBefore: reset(toast, "::before"),
        toastAfter: reset(toast, "::after"),
        universal,
      };
      knob.remove();
      toast.remove();
      plain.remove();
      return result;
    });
    const border = "border-box solid 0px 0px";
    assert.deepEqual(found, { element: border, knob: border, toastBefore: border, toastAfter: border, universal: [] });
  });

  test("reaches the real core through the bridge", async () => {
    const listed = await page.evaluate(async () => {
      const response = await fetch("/ipc/hid_list", { method: "POST", body: "{}" });
      return response.json();
    });
    assert.equal(listed.ok[0].productName, "AULA WIN60 HE");
    assert.deepEqual(await page.policyViolations(), []);
  });
});

test("a page of another site cannot drive the simulated keyboards", async () => {
  let host;
  let other;
  let browser;
  try {
    host = await startDevhost("win60he");
    other = await startDevhost("win60he");
    browser = await openBrowser();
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
    await browser?.close();
    await other?.stop();
    await host?.stop();
  }
});
