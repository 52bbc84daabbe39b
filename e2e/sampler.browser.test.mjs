// The sampler's canvas parts in both engines. The program's engine ignores a canvas's `filter`,
// so brightness and saturation are computed in code: they must match Chromium's filter functions,
// and drawing and sampling must give the same key colours in both engines.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { ENGINES, eachEngine, openPage, serveModulePage } from "./support/engines.mjs";

const decode = (text) => Buffer.from(text, "base64");

// The largest difference of any colour channel between two pictures: RGBA (alpha left out) or,
// with a stride of 3, LED frames.
function largestDifference(a, b, stride = 4) {
  assert.equal(a.length, b.length);
  let largest = 0;
  for (let i = 0; i < a.length; i++) if (i % stride !== 3) largest = Math.max(largest, Math.abs(a[i] - b[i]));
  return largest;
}

let server;

before(async () => {
  server = await serveModulePage("e2e/pages/sampler.ts", {});
});
after(async () => {
  await server?.close();
});

eachEngine("sampler", (engine) => {
  let page;
  before(async () => {
    page = await openPage(engine, server.url, { width: 800, height: 600 });
  });
  after(async () => {
    await page?.close();
  });

  it("computes saturation and brightness in code", async () => {
    const check = await page.evaluate(() => globalThis.samplerPage.filterCheck());
    if (engine === "chromium") {
      // Chromium honours the canvas filter: it is the reference here.
      assert.equal(check.filterWorks, true);
      for (const { brightness, saturation, ours, filter } of check.cases) {
        assert.ok(
          largestDifference(decode(ours), decode(filter)) <= 1,
          `brightness ${brightness}, saturation ${saturation}: ${largestDifference(decode(ours), decode(filter))}`,
        );
      }
    }
  });

  it("mirrors and flips about the picture's centre, and trims to the whole picture unchanged", async () => {
    const { turnDiff, trimEqual } = await page.evaluate(() => globalThis.samplerPage.geometry());
    assert.ok(turnDiff <= 1, `turned half way round: ${turnDiff}`);
    assert.equal(trimEqual, true);
  });

  it("draws and samples every model", async () => {
    const sampled = await page.evaluate(() => globalThis.samplerPage.drawAndSample());
    assert.equal(Object.keys(sampled).length, 13 * 6);
    assert.deepEqual(await page.policyViolations(), []);
  });
});

// The engines side by side, each asked here in a page of its own rather than through what the
// tests above happened to leave: an engine that cannot start fails these tests too.
describe("both engines", () => {
  const results = new Map();
  before(async () => {
    for (const engine of ENGINES) {
      const page = await openPage(engine, server.url, { width: 800, height: 600 });
      try {
        results.set(`${engine}:filter`, await page.evaluate(() => globalThis.samplerPage.filterCheck()));
        results.set(`${engine}:sampled`, await page.evaluate(() => globalThis.samplerPage.drawAndSample()));
      } finally {
        await page.close();
      }
    }
  });

  it("agree with Chromium's canvas filter to within 1 per channel", (t) => {
    const reference = results.get("chromium:filter");
    if (ENGINES.length < 2) return t.skip("needs both engines");
    for (const engine of ENGINES.filter((name) => name !== "chromium")) {
      const check = results.get(`${engine}:filter`);
      check.cases.forEach(({ brightness, saturation, ours }, i) => {
        const difference = largestDifference(decode(ours), decode(reference.cases[i].filter));
        assert.ok(difference <= 1, `${engine}, brightness ${brightness}, saturation ${saturation}: ${difference}`);
      });
    }
  });

  it("give the same LED frames from the same picture and placement", (t) => {
    const reference = results.get("chromium:sampled");
    if (ENGINES.length < 2) return t.skip("needs both engines");
    for (const engine of ENGINES.filter((name) => name !== "chromium")) {
      const sampled = results.get(`${engine}:sampled`);
      // The engines' smoothing differs by a unit here and there, which saturation 160 can make 3;
      // a key placed anywhere else on the ramp would be tens of units off.
      const differing = Object.keys(reference).filter(
        (name) => largestDifference(sampled[name].rgb, reference[name].rgb, 3) > 3,
      );
      assert.deepEqual(differing, [], `${engine}`);
    }
  });
});
