// Picture decoding in both engines: the GIF path the program takes in every engine (omggif and our
// own compositing) gives the frames Chromium's own decoder gives.
import { test, before, after, beforeEach, afterEach } from "node:test";
import assert from "node:assert/strict";
import { eachEngine, openPage, serveModulePage } from "./support/engines.mjs";

// Colours of the 4 x 4 fixtures after the last frame, drawn over black.
const K = "000000", R = "ff0000", G = "00ff00", B = "0000ff", Y = "ffff00", W = "ffffff";
const LAST_FRAMES = {
  "disposal-background": [K, K, B, B, K, K, B, B, B, B, B, B, B, B, B, G],
  "disposal-previous": [G, B, B, B, B, B, B, B, B, B, B, B, B, B, B, B],
  transparency: [G, G, R, K, G, G, K, R, R, K, G, G, K, R, G, G],
  "offset-local-palette": [B, B, B, B, B, B, B, B, B, Y, W, B, B, B, B, B],
  clipping: [B, B, B, B, B, B, B, B, B, B, B, R, B, B, B, G],
};

const hex = (pixels) =>
  Array.from({ length: pixels.length / 4 }, (_, i) =>
    pixels.slice(i * 4, i * 4 + 3).map((v) => v.toString(16).padStart(2, "0")).join(""),
  );

eachEngine("picture decoding", (engine) => {
  let server;
  let page;
  before(async () => {
    server = await serveModulePage("e2e/pages/decode.ts");
    page = await openPage(engine, server.url, { width: 400, height: 300 });
  });
  after(async () => {
    await page?.close();
    await server?.close();
  });
  // The tests share one page: each answers for the policy violations of its own work, whatever
  // the tests before it did.
  let violationsBefore = 0;
  beforeEach(async () => {
    violationsBefore = (await page.policyViolations()).length;
  });
  afterEach(async () => {
    assert.deepEqual((await page.policyViolations()).slice(violationsBefore), [], "policy violations of this test's work");
  });

  test("the GIF path composes disposal, transparency, offsets, local palettes and clipping", async () => {
    for (const [name, expected] of Object.entries(LAST_FRAMES)) {
      const decoded = await page.evaluate((n) => globalThis.decodePage.decodeFixture(n, "omggif"), name);
      assert.deepEqual(hex(decoded.frames.at(-1)), expected, name);
      assert.ok(decoded.frames.every((pixels) => pixels.every((v, i) => i % 4 !== 3 || v === 255)), `${name}: opaque`);
    }
  });

  test("the program's own path on this engine decodes a GIF", async () => {
    // WebKitGTK has no ImageDecoder; Chromium has one, and GIFs still take the omggif path there.
    const expected = engine === "webkitgtk" ? false : true;
    assert.equal(await page.evaluate(() => globalThis.decodePage.hasImageDecoder()), expected);
    const decoded = await page.evaluate(() => globalThis.decodePage.decodeFixture("disposal-previous", "program"));
    assert.deepEqual(hex(decoded.frames.at(-1)), LAST_FRAMES["disposal-previous"]);
    assert.deepEqual(decoded.progress, [33, 66, 100]);
    assert.deepEqual(decoded.ends, [50, 100, 150]);
  });

  test("the program decodes in a worker, with the same frames and progress", async () => {
    for (const [name, progress] of [["disposal-previous", [33, 66, 100]], ["transparency", [50, 100]]]) {
      const { result, workers } = await page.evaluate((n) => globalThis.decodePage.decodeInWorker(n), name);
      assert.equal(workers, 1, `${name}: decoded in a worker`);
      assert.deepEqual(hex(result.frames.at(-1)), LAST_FRAMES[name], name);
      assert.deepEqual(result.progress, progress, name);
    }
  });

  test("refuses the 35 KB frame bomb with its text, 1,501 frames by their count, and a cancel stops a long decode within 200 ms", async () => {
    assert.equal(
      await page.evaluate(() => globalThis.decodePage.refuseFrameBomb()),
      "Ảnh động quá nặng: số khung hình nhân kích thước khung vượt giới hạn. Hãy giảm số khung hình hoặc thu nhỏ ảnh.",
    );
    assert.equal(await page.evaluate(() => globalThis.decodePage.refuseFrameCount()), "GIF cần có từ 1 đến 1.500 khung hình.");
    const cancel = await page.evaluate(() => globalThis.decodePage.cancelHeavyDecode());
    assert.equal(cancel.outcome, "AbortError");
    assert.ok(cancel.cancelMs < 200, `the cancel took ${cancel.cancelMs} ms`);
    assert.equal(cancel.progressAfterAbort, 0);
  });

  test("a frame without a graphic control extension lasts 100 ms, one whose delay is 0 lasts 20 ms", async () => {
    for (const path of ["omggif", "engine"]) {
      const decoded = await page.evaluate((p) => globalThis.decodePage.decodeDelays(p), path);
      assert.deepEqual(decoded.durations, [100, 20, 70], path);
    }
  });

  test("scales a large GIF to the working size", async () => {
    const decoded = await page.evaluate(() => globalThis.decodePage.decodeStripes("omggif"));
    assert.deepEqual([decoded.width, decoded.height], [700, 350]);
    assert.deepEqual(decoded.sizes, [[640, 320], [640, 320], [640, 320]]);
  });

  test("refuses a GIF declaring 30000 x 30000 and an animated WebP it cannot decode", async () => {
    const tooLarge = "Kích thước ảnh quá lớn. Hãy thu nhỏ ảnh trước khi chọn.";
    assert.equal(await page.evaluate(() => globalThis.decodePage.refuseHugeGif("engine")), tooLarge);
    assert.equal(await page.evaluate(() => globalThis.decodePage.refuseHugeGif("omggif")), tooLarge);
    if (engine === "webkitgtk") {
      assert.equal(
        await page.evaluate(() => globalThis.decodePage.refuseAnimatedWebp("engine")),
        "Trình duyệt chưa hỗ trợ đọc ảnh động. Hãy cập nhật Chrome hoặc Edge.",
      );
    }
  });

  test("decodes a still PNG", async () => {
    const decoded = await page.evaluate(() => globalThis.decodePage.decodeCanvasPng("engine"));
    assert.deepEqual([decoded.width, decoded.height, decoded.sizes], [30, 20, [[30, 20]]]);
    assert.deepEqual(hex(decoded.frames[0]), ["102030", "ff8000"]);
    if (engine === "webkitgtk") assert.deepEqual(decoded.durations, [1000]); // the still-image path
  });

  test("decodes a JPEG with two stray bytes before a marker, as the engine does", async () => {
    for (const path of ["worker", "program"]) {
      const decoded = await page.evaluate((p) => globalThis.decodePage.decodeStrayJpeg(p), path);
      assert.deepEqual([decoded.width, decoded.height, decoded.sizes], [30, 20, [[30, 20]]], path);
    }
  });

  test("a thumbnail is decoded in a worker and shows the GIF's first frame on screen", async () => {
    const { result, workers } = await page.evaluate(() => globalThis.decodePage.showThumbnail());
    assert.deepEqual(result, { size: [240, 80], left: "ff0000", right: "0000ff" });
    assert.equal(workers, 1);
  });

  test("no content-security-policy violation", async () => {
    assert.deepEqual(await page.policyViolations(), []);
  });

  if (engine === "chromium") {
    test("GIFs take the omggif path even where the engine has a decoder of its own", async () => {
      assert.equal(await page.evaluate(() => globalThis.decodePage.imageDecodersForGif()), 0);
    });

    test("the omggif path and Chromium's ImageDecoder give identical frames", async () => {
      const names = await page.evaluate(() => globalThis.decodePage.fixtureNames());
      for (const name of names) {
        const [ours, theirs] = await page.evaluate(
          (n) => Promise.all([globalThis.decodePage.decodeFixture(n, "omggif"), globalThis.decodePage.decodeFixture(n, "engine")]),
          name,
        );
        assert.deepEqual(ours, theirs, name);
      }
      const [ours, theirs] = await page.evaluate(() =>
        Promise.all([globalThis.decodePage.decodeStripes("omggif"), globalThis.decodePage.decodeStripes("engine")]),
      );
      assert.deepEqual(ours.sizes, theirs.sizes);
      for (let i = 0; i < ours.frames.length; i += 1) {
        const differing = ours.frames[i].filter((v, k) => v !== theirs.frames[i][k]).length;
        assert.equal(differing, 0, `stripes frame ${i}: ${differing} bytes differ`);
      }
    });

    test("Chromium's own decoder reports both kinds of delay-less frame alike", async () => {
      // Why a GIF's durations come from its own bytes on both paths: no extension, and delay 0.
      assert.deepEqual(await page.evaluate(() => globalThis.decodePage.engineDurations()), [0, 0, 70_000]);
    });
  }
});
