// The engine-neutral page API itself, in both engines.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFile, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { eachEngine, openPage, serveModulePage } from "./support/engines.mjs";
import { until } from "./support/waits.mjs";

eachEngine("a module page", (engine) => {
  let server;
  let page;
  before(async () => {
    server = await serveModulePage("e2e/pages/smoke.ts", {
      files: { "note.txt": Buffer.from("fixture text ✓"), "package.json": new URL("package.json", import.meta.url).pathname },
    });
    page = await openPage(engine, server.url, { width: 800, height: 600 });
  });
  after(async () => {
    await page?.close();
    await server?.close();
  });

  test("evaluates functions with an argument, sync and async, and passes errors back", async () => {
    assert.equal(await page.evaluate(() => 1 + 1), 2);
    assert.deepEqual(await page.evaluate(({ a, b }) => [a + b, typeof window], { a: 2, b: 3 }), [5, "object"]);
    assert.equal(await page.evaluate(async (ms) => new Promise((r) => setTimeout(() => r(ms), ms)), 20), 20);
    assert.equal(await page.evaluate(() => undefined), undefined);
    await assert.rejects(page.evaluate(() => { throw new Error("thrown in the page"); }), /^Error: thrown in the page$/);
    await assert.rejects(page.evaluate(async () => Promise.reject(new TypeError("rejected"))), /^Error: rejected$/);
    assert.deepEqual(await page.evaluate(() => [innerWidth, innerHeight]), [800, 600]);
  });

  test("serves fixtures from buffers and files", async () => {
    assert.equal(await page.evaluate((name) => globalThis.smoke.fixtureText(name), "note.txt"), "fixture text ✓");
    assert.equal(JSON.parse(await page.evaluate(() => globalThis.smoke.fixtureText("package.json"))).name, "corvessa-e2e");
    await assert.rejects(page.evaluate(() => globalThis.smoke.fixtureText("absent.gif")), /HTTP 404/);
  });

  test("reports no policy violation of its own, and sees one when it happens", async () => {
    assert.deepEqual(await page.policyViolations(), []);
    await page.evaluate(() => {
      const style = document.createElement("style");
      style.textContent = "body { color: red }";
      document.head.append(style);
    });
    // The violation is reported in a task of its own, after the style was refused.
    await until("the violation is reported", async () => (await page.policyViolations()).length > 0);
    assert.deepEqual(await page.policyViolations(), ["style-src-elem inline"]);
  });

  test("takes a PNG screenshot of the viewport", async () => {
    const directory = await mkdtemp(path.join(tmpdir(), "corvessa-shot-"));
    try {
      const file = path.join(directory, "nested", "page.png");
      await page.screenshot(file);
      const png = await readFile(file);
      assert.equal(png.subarray(1, 4).toString(), "PNG");
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [800, 600]);
    } finally {
      await rm(directory, { recursive: true, force: true });
    }
  });
});

eachEngine("a module page whose entry throws", (engine) => {
  test("is refused with the entry's error", async () => {
    const server = await serveModulePage("e2e/pages/broken.ts");
    try {
      await assert.rejects(openPage(engine, server.url), /did not get ready: .*the entry failed on purpose/);
    } finally {
      await server.close();
    }
  });
});

test("an entry or a fixture that cannot be served is refused with the reason", async () => {
  for (const [entry, files, reason] of [
    ["e2e/pages/absent.ts", {}, /no entry file e2e\/pages\/absent\.ts/],
    ["e2e/pages/unresolved.ts", {}, /cannot bundle e2e\/pages\/unresolved\.ts: .*Could not resolve "\.\/no-such-module"/],
    ["e2e/pages/smoke.ts", { "a.gif": "fixtures/a.gif" }, /fixture a\.gif must be a Buffer or the absolute path of a file/],
    ["e2e/pages/smoke.ts", { "a.gif": "/no/such/a.gif" }, /fixture a\.gif must be/],
  ]) {
    await assert.rejects(serveModulePage(entry, { files }), reason, entry);
  }
});
