// GIF decoding time of our path (omggif with our own compositing, the path the program takes in
// WebKitGTK) against Chromium's built-in decoder (ImageDecoder), on the same GIFs, in Chromium.
import { openPage, serveModulePage } from "../../e2e/support/engines.mjs";
import { measured, median, resultLine, samples } from "../../ui/testing/benchFigures.mjs";

const GOAL = 1.5;
const ROUNDS = Number(process.env.GIF_DECODE_ROUNDS ?? 7);

const server = await serveModulePage("bench/src/gif-decode-page.ts");
let page;
try {
  page = await openPage("chromium", server.url, { width: 800, height: 600 });
  if (!(await page.evaluate(() => globalThis.gifBench.hasImageDecoder()))) {
    throw new Error("this Chromium has no ImageDecoder to compare with");
  }
  const gifs = await page.evaluate(() => globalThis.gifBench.prepare());
  let worst = 0;
  console.log(`each figure: median of ${ROUNDS} whole decodes (decodeImage), the two paths alternating`);
  for (const [name, gif] of samples(Object.entries(gifs), "GIFs decoded")) {
    const times = await page.evaluate(({ n, r }) => globalThis.gifBench.run(n, r), { n: name, r: ROUNDS });
    const ours = median(times.ours, `${name}: our decode`);
    const engine = median(times.engine, `${name}: ImageDecoder`);
    const ratio = measured(ours / engine, `${name}: ours against ImageDecoder`);
    worst = Math.max(worst, ratio);
    console.log(
      `${name.padEnd(10)} ${gif.width}x${gif.height}, ${gif.frames} frames, ${(gif.bytes / 1024).toFixed(0)} KiB: ` +
        `ours ${ours.toFixed(1)} ms, ImageDecoder ${engine.toFixed(1)} ms, ratio ${ratio.toFixed(2)}`,
    );
  }
  console.log("the result is the largest of the three ratios");
  console.log(resultLine("gif-decode", worst, "<=", GOAL, 2));
} finally {
  await page?.close();
  await server.close();
}
