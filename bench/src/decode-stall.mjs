// The longest stretch the page's thread is blocked while a picture is decoded, in WebKitGTK (the
// engine the program runs in), on the program's own decoding path: a 600-frame 900 x 300 GIF, ten
// frames of 4000 x 4000, 1,500 frames of the catalogue's 900 x 341, the heaviest picture the
// bound on decoding work admits, and a 35 KB GIF of 1,500 frames of 4000 x 4000 (refused). The
// heaviest admitted picture is also held to the bound's promise: decoded, with its progress
// shown, within 30 s. Then the personal library in the program's own window while the WIN60 HE
// streams, its longest stall against the dialog primitive's own measured in the same run
// (library-stall.mjs). With DECODE_STALL_DETAIL=1 it lists every stall over 50 ms, with
// when it ended (and the progress then).
import { openPage, serveModulePage } from "../../e2e/support/engines.mjs";
import { measureLibraryStall } from "./library-stall.mjs";
import { resultLine } from "../../ui/testing/benchFigures.mjs";

const GOAL = 1;
/** The result is the longest stall in units of this many ms. */
const UNIT_MS = 100;
/** The time the heaviest admitted picture may take. */
const HEAVIEST_BUDGET_MS = 30_000;
/** The picture that may be refused; a refusal of any other is a decode that never ran, whose stall measures nothing. */
const MAY_BE_REFUSED = "frame bomb";

const server = await serveModulePage("bench/src/decode-stall-page.ts");
let page;
let worst = 0;
let heaviest = null;
let libraryGifs = null;
try {
  page = await openPage("webkitgtk", server.url, { width: 800, height: 600 });
  const sizes = await page.evaluate(() => globalThis.stallBench.prepare());
  const heaviestRow = await page.evaluate(() => globalThis.stallBench.heaviest);
  libraryGifs = await page.evaluate(() => globalThis.stallBench.libraryGifs());
  const idle = await page.evaluate(() => globalThis.stallBench.idle());
  console.log(`the probe alone: longest stall ${idle.stallMs.toFixed(1)} ms over 5 s`);
  for (const [name, bytes] of Object.entries(sizes)) {
    const run = await page.evaluate((n) => globalThis.stallBench.run(n), name);
    if (name !== MAY_BE_REFUSED && !/^\d+ frames$/.test(run.result)) {
      throw new Error(`${name}: not decoded ("${run.result}"), so its stall measures nothing`);
    }
    worst = Math.max(worst, run.stallMs);
    if (name === heaviestRow) heaviest = run;
    if (process.env.DECODE_STALL_DETAIL) console.log(run.stalls.join("\n"));
    console.log(
      `${name.padEnd(16)} ${(bytes / 1024).toFixed(0).padStart(6)} KiB: ${run.result}, ${(run.ms / 1000).toFixed(2)} s, ` +
        `${run.progressReports} progress reports, longest stall ${run.stallMs.toFixed(1)} ms`,
    );
  }
} finally {
  await page?.close();
  await server.close();
}
console.log(`the result is the longest stall of the decodes, in units of ${UNIT_MS} ms`);
console.log(resultLine("decode-stall", worst / UNIT_MS, "<=", GOAL, 2));
// A refused picture, or one whose progress never showed, breaks the promise as surely as a slow one.
const heaviestOk = heaviest && /frames$/.test(heaviest.result) && heaviest.progressReports > 0;
console.log(`the heaviest admitted picture's decoding time, as a share of ${HEAVIEST_BUDGET_MS / 1000} s`);
if (!heaviestOk) throw new Error(`the heaviest admitted picture did not decode with its progress shown (${heaviest?.result})`);
console.log(resultLine("decode-heaviest", heaviest.ms / HEAVIEST_BUDGET_MS, "<=", 1, 2));

await measureLibraryStall(libraryGifs);
process.exit(0);
