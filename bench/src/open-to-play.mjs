// Time from a click on a built-in GIF in the library panel to the first whole frame on a simulated
// WIN60 HE, in Chromium against the devhost, for the largest catalogue GIF of the model. The click
// downloads and decodes the GIF; "Play on keyboard" is pressed the moment it is enabled, as a
// person who clicked both at once would; the run ends when the keyboard has taken the last packet
// of a frame. Figures are shares of a 1-second budget.
import os from "node:os";
import { readFile } from "node:fs/promises";
import { startDevhost } from "../../e2e/support/devhost.mjs";
import { openPage } from "../../e2e/support/engines.mjs";
import { median, resultLine } from "../../ui/testing/benchFigures.mjs";

const BUDGET_MS = 1000;
const GOAL = 0.5;
const RUNS = Number(process.env.OPEN_TO_PLAY_RUNS ?? 9);
const MODEL = "win60he";
// Longest a run may take before it counts as failed.
const RUN_TIMEOUT_MS = 20_000;
const POLL_MS = 5;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The largest catalogue GIF that the model may play.
async function largestGif() {
  const catalog = JSON.parse(await readFile("public/keyboard-config/gifs/catalog.json", "utf8"));
  const fitting = catalog.items.filter((item) => item.models.includes(MODEL));
  if (fitting.length === 0) throw new Error(`the catalogue has no GIF for ${MODEL}`);
  return fitting.reduce((largest, item) => (item.bytes > largest.bytes ? item : largest));
}

// The WIN60 HE's frame is 8 output packets (report 1, command 0x0F, packet index in byte 4);
// a frame is on the keys once its last packet came in.
const isLastFramePacket = (entry) => entry.kind === "output" && entry.hex.startsWith("010f000007");

// Runs in the page: waits until `selector` is there and enabled, and clicks it when asked.
async function whenEnabled(page, selector, { click = false, timeout = 15_000 } = {}) {
  const found = await page.evaluate(
    async ([selector, click, timeout]) => {
      for (let waited = 0; waited < timeout; waited += 20) {
        const element = document.querySelector(selector);
        if (element && !element.disabled) {
          if (click) element.click();
          return true;
        }
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      return false;
    },
    [selector, click, timeout],
  );
  if (!found) throw new Error(`${selector} was not there and enabled within ${timeout} ms`);
}

// Runs in the page: clicks the GIF's card and then "Play on keyboard" as soon as the GIF is open
// (the button goes disabled while it downloads and decodes, and enabled again after). Returns the
// wall-clock time of the click and how long the opening took.
const openAndPlay = async ([filename, timeout]) => {
  const item = document.querySelector(`[data-testid="gif-item"][data-filename="${filename}"]`);
  const play = document.querySelector('[data-testid="play"]');
  if (!item || item.disabled) throw new Error(`${filename} is not in the library or not clickable`);
  let sawBusy = play.disabled;
  const ready = new Promise((resolve, reject) => {
    const check = () => {
      if (play.disabled) sawBusy = true;
      else if (sawBusy) {
        observer.disconnect();
        clearTimeout(timer);
        resolve(performance.now());
      }
    };
    const observer = new MutationObserver(check);
    observer.observe(play, { attributes: true, attributeFilter: ["disabled"] });
    const timer = setTimeout(() => {
      observer.disconnect();
      reject(new Error(`${filename} did not open within ${timeout} ms`));
    }, timeout);
  });
  const clickedAt = Date.now();
  const started = performance.now();
  item.click();
  const opened = await ready;
  const playAt = Date.now();
  play.click();
  // The download as the browser timed it: the last fetch of the file.
  const fetched = performance
    .getEntriesByType("resource")
    .filter((entry) => entry.name.endsWith(`/${encodeURIComponent(filename)}`) && entry.startTime >= started)
    .at(-1);
  performance.clearResourceTimings();
  return {
    clickedAt,
    playAt,
    openMs: opened - started,
    downloadMs: fetched ? fetched.responseEnd - fetched.startTime : Number.NaN,
  };
};

const gif = await largestGif();
const host = await startDevhost(MODEL);
let page;
try {
  const state = async () => (await host.get("/sim")).find((sim) => sim.name === MODEL).state;
  const until = async (what, check) => {
    const started = Date.now();
    while (!(await check())) {
      if (Date.now() - started > RUN_TIMEOUT_MS) throw new Error(`${what} did not happen within ${RUN_TIMEOUT_MS} ms`);
      await sleep(POLL_MS);
    }
  };

  page = await openPage("chromium", `${host.origin}/`);
  await whenEnabled(page, '[data-testid="choose-en"]', { click: true });
  await whenEnabled(page, '[data-testid="language-continue"]', { click: true });
  await whenEnabled(page, '[data-testid="connect"]', { click: true });
  await whenEnabled(page, '[data-testid="device-chooser"] button', { click: true });
  await whenEnabled(page, '[data-testid="disconnect"]');
  await whenEnabled(page, `[data-testid="gif-item"][data-filename="${gif.filename}"]`);

  const runs = [];
  for (let run = 0; run < RUNS; run++) {
    const seen = (await host.get(`/sim/${MODEL}/log`)).length;
    // The keyboard is watched from before the click, alongside the page.
    let frameAt = null;
    let watching = true;
    const watch = (async () => {
      while (watching) {
        const log = await host.get(`/sim/${MODEL}/log`);
        if (log.slice(seen).some(isLastFramePacket)) {
          frameAt = Date.now();
          return;
        }
        await sleep(POLL_MS);
      }
    })();
    let clicked;
    try {
      clicked = await page.evaluate(openAndPlay, [gif.filename, RUN_TIMEOUT_MS]);
      await until("the first frame on the keyboard", () => frameAt !== null);
    } finally {
      watching = false;
      await watch;
    }
    runs.push({
      total: frameAt - clicked.clickedAt,
      open: clicked.openMs,
      download: clicked.downloadMs,
      play: frameAt - clicked.playAt,
    });
    await whenEnabled(page, '[data-testid="stop"]', { click: true });
    await until("the keyboard's own lighting", async () => (await state()) === "own-lighting");
  }

  const [load] = os.loadavg();
  console.log(
    `open-to-play: ${gif.filename} (${gif.bytes} bytes, ${gif.width} x ${gif.height}),`,
    `the largest catalogue GIF for ${MODEL}`,
  );
  console.log(`Chromium against the devhost, ${RUNS} runs; the keyboard's wire log polled every ${POLL_MS} ms`);
  console.log(`machine: ${os.cpus().length} cores, load average ${load.toFixed(1)} over the last minute`);
  console.log("run  click->frame ms  share  open ms (download ms)  play->frame ms");
  const row = (label, figures, note = "") =>
    console.log(
      label.padStart(6),
      figures.total.toFixed(0).padStart(15),
      (figures.total / BUDGET_MS).toFixed(3).padStart(6),
      `${figures.open.toFixed(0).padStart(8)} (${(Number.isFinite(figures.download) ? figures.download.toFixed(0) : "not timed").padStart(11)})`,
      figures.play.toFixed(0).padStart(15),
      note,
    );
  runs.forEach((figures, index) => row(String(index + 1), figures, index === 0 ? "first run" : ""));
  const medians = Object.fromEntries(
    ["total", "open", "play"].map((key) => [key, median(runs.map((figures) => figures[key]), `${key} ms`)]),
  );
  // The download, a detail of the opening, only over the runs where the browser timed it.
  const downloads = runs.map((figures) => figures.download).filter(Number.isFinite);
  row("median", { ...medians, download: downloads.length > 0 ? median(downloads, "download ms") : Number.NaN });
  const total = medians.total;
  // A figure is worth nothing if the keyboard refused what it was sent.
  await host.noRefusals();
  console.log(resultLine("open-to-play", total / BUDGET_MS, "<=", GOAL));
} finally {
  await page?.close();
  await host.stop();
}
