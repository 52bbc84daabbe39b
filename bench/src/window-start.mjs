// From launch to the first contentful paint of the interface in the program's own window
// (build/corvessa-simulated started by WebKitWebDriver, under Xvfb), against the same page loaded
// from the devhost in WebKitGTK's MiniBrowser started the same way. Both clocks start before the
// driver is asked for a session (which launches the browser) and stop at the page's first
// contentful paint, read from the page's own paint timing.
import { openWebKitSession } from "../../e2e/support/webkitgtk.mjs";
import { startDevhost } from "../../e2e/support/devhost.mjs";
import { privateHome, simulatedProgram } from "../../e2e/support/window.mjs";
import { median, resultLine } from "../../ui/testing/benchFigures.mjs";

const RUNS = Number(process.env.WINDOW_START_RUNS ?? 5);
const GOAL = 1.5;

// Runs in the page until its first contentful paint is known: that moment on the wall clock.
const firstPaint = `const done = arguments[arguments.length - 1];
(async () => {
  for (let waited = 0; waited < 30000; waited += 20) {
    const paint = performance.getEntriesByName("first-contentful-paint")[0];
    if (paint) return performance.timeOrigin + paint.startTime;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error("no first contentful paint within 30 s");
})().then(done, (error) => done({ error: String(error) }));`;

async function measure(sessionOptions, url) {
  const started = Date.now();
  const session = await openWebKitSession(sessionOptions);
  try {
    if (url) await session.command("POST", "/url", { url });
    const painted = await session.command("POST", "/execute/async", { script: firstPaint, args: [] });
    if (typeof painted !== "number") throw new Error(JSON.stringify(painted));
    return painted - started;
  } finally {
    await session.close().catch(() => {});
  }
}

const host = await startDevhost("win60he");
const window = [];
const minibrowser = [];
try {
  for (let run = 0; run < RUNS; run += 1) {
    minibrowser.push(await measure({}, `${host.origin}/`));
    const home = privateHome();
    try {
      window.push(await measure({ browser: { binary: simulatedProgram, args: ["--automation", "--sim", "win60he"] }, env: home.env }));
    } finally {
      home.remove();
    }
  }
} finally {
  await host.stop();
}
const ours = median(window, "the program window's first paint");
const theirs = median(minibrowser, "MiniBrowser's first paint");
console.log(`runs: ${RUNS}, alternating`);
console.log(`program window, launch to first contentful paint: median ${ours.toFixed(0)} ms (${window.map((v) => v.toFixed(0)).join(", ")})`);
console.log(`MiniBrowser from the devhost, same: median ${theirs.toFixed(0)} ms (${minibrowser.map((v) => v.toFixed(0)).join(", ")})`);
console.log(resultLine("window-start", ours / theirs, "<=", GOAL));
process.exit(0);
