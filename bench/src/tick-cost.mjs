// Share of the player's 50 ms tick spent sampling a frame and building the LED frame, per
// keyboard model, in Chromium, at a 640 x 320 picture. The goal holds for the slowest model with
// the default placement, for what each tick computes: the key colours picked from the sampling
// canvas's pixels and the LED frame built from them. Beside it, the whole path of a frame not yet
// sampled (draw the frame into the sampling canvas, read its pixels back, then the same work),
// which the preview engine pays once per frame and placement (its colour cache keeps the rest),
// and the point-sampling and saturation paths of that whole path.
import os from "node:os";
import { openPage, serveModulePage } from "../../e2e/support/engines.mjs";
import { measured, resultLine, samples } from "../../ui/testing/benchFigures.mjs";

const TICK_MS = 50;
const GOAL = 0.01;
const TICKS = Number(process.env.TICK_COST_TICKS ?? 200);

const server = await serveModulePage("bench/src/tick-cost-page.ts", {});
let page;
try {
  page = await openPage("chromium", server.url, { width: 800, height: 600 });
  const count = await page.evaluate(() => globalThis.tickCost.modelCount);
  const rows = [];
  for (let index = 0; index < count; index++) {
    rows.push(await page.evaluate(([i, ticks]) => globalThis.tickCost.run(i, ticks), [index, TICKS]));
  }
  const share = (ms) => (ms / TICK_MS).toFixed(4);
  console.log(`tick-cost: ${TICKS} ticks per model, 640 x 320 picture, 600-pixel-wide sampling canvas`);
  // Times on a shared machine depend on what else runs: the load puts the figures in context.
  const [load] = os.loadavg();
  console.log(`machine: ${os.cpus().length} cores, load average ${load.toFixed(1)} over the last minute`);
  console.log("model".padEnd(30), "whole ms", "share ", "sample+frame ms", "share ", "point ms", "share ", "saturation 150 ms", "share");
  for (const row of rows) {
    console.log(
      row.model.padEnd(30),
      row.median.toFixed(3).padStart(9),
      share(row.median),
      row.compute.toFixed(3).padStart(15),
      share(row.compute),
      row.point.toFixed(3).padStart(8),
      share(row.point),
      row.saturated.toFixed(3).padStart(17),
      share(row.saturated),
    );
  }
  samples(rows, "tick cost per model");
  const worstWhole = Math.max(...rows.map((row) => measured(row.median, `${row.model}: whole path`))) / TICK_MS;
  console.log(`whole path with drawing and reading back, slowest model: ${worstWhole.toFixed(4)} of the tick`);
  const worst = Math.max(...rows.map((row) => measured(row.compute, `${row.model}: sampling and frame building`))) / TICK_MS;
  console.log(resultLine("tick-cost", worst, "<=", GOAL, 4));
} finally {
  await page?.close();
  await server.close();
}
