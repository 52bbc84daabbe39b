// The personal library while the WIN60 HE streams, in the program's own window (where the
// library keeps the files themselves): a library of two 4000 x 4000 GIFs (one dense), an import
// of a third (which stops the stream; play is pressed again the moment it can be), then a search
// that hides every card and shows them again. The keyboard's frames must keep the tick's pace from
// the second play on. The page's longest stall is judged against the dialog primitive's own
// opening and closing, measured alone in the same run and window (the import dialog opened by
// picking a file and closed by "Cancel", nothing else): the primitive restyles and repaints the
// whole window, which on a given machine sets the floor of any step that opens or closes a dialog.
import { chooseFile, until, waitInPage } from "../../e2e/support/pageActions.mjs";
import { TICK_MS, familyNamed, openStreaming, sleep } from "./window-stream.mjs";

/** The longest stall over the dialog primitive's own, at most. */
const STALL_GOAL = 1.5;
const PACE_GOAL = 0.95;
/** How often the primitive alone opens and closes. */
const PRIMITIVE_ROUNDS = 6;
/** The smallest GIF there is (1 x 1): picking it opens the import dialog and decodes nothing. */
const TINY_GIF = "R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";
const PICTURE_INPUT = 'input[aria-label="Choose a GIF image from your computer"]';
const SEARCH = 'input[placeholder="Search personal GIFs"]';

// Runs in the page: the longest gap between two runs of a task that reschedules itself at once.
const startProbe = () => {
  const probe = { longest: 0, stalls: [], running: true, last: performance.now(), begun: performance.now() };
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    const now = performance.now();
    const gap = now - probe.last;
    probe.longest = Math.max(probe.longest, gap);
    if (gap > 50) probe.stalls.push(`${gap.toFixed(0)} ms ending at ${(now - probe.begun).toFixed(0)} ms`);
    probe.last = now;
    if (probe.running) channel.port2.postMessage(null);
    else channel.port1.close();
  };
  channel.port2.postMessage(null);
  globalThis.__libraryProbe = probe;
};

const stopProbe = () => {
  const probe = globalThis.__libraryProbe;
  probe.running = false;
  probe.longest = Math.max(probe.longest, performance.now() - probe.last);
  return { longest: probe.longest, stalls: probe.stalls };
};

// Runs in the page: a file input of the bench's own, outside the program's interface, where a file
// is made ready before it is picked.
const STAGING = "#library-stall-staging";
const addStaging = (id) => {
  const input = document.createElement("input");
  input.type = "file";
  input.hidden = true;
  input.id = id;
  document.body.append(input);
};

// Runs in the page: hands the file made ready to the picture input, as the file chooser does.
const pickStaged = ([staging, selector]) => {
  const input = document.querySelector(selector);
  input.files = document.querySelector(staging).files;
  input.dispatchEvent(new Event("change", { bubbles: true }));
};

// Runs in the page: types into the personal library's search field as a person would.
const search = ([selector, text]) => {
  const input = document.querySelector(selector);
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, text);
  input.dispatchEvent(new Event("input", { bubbles: true }));
};

// Runs in the page: how many of the named cards' thumbnails show their picture (not black).
const thumbnailsDrawn = (titles) =>
  titles.filter((title) => {
    const canvas = document.querySelector(`canvas[aria-label="Preview ${title}"]`);
    if (!canvas || canvas.width === 0) return false;
    // Read through a copy: the thumbnail's canvas may hold a bitmap rather than a 2D context.
    const copy = new OffscreenCanvas(canvas.width, canvas.height).getContext("2d");
    copy.drawImage(canvas, 0, 0);
    const [r, g, b] = copy.getImageData(canvas.width >> 1, canvas.height >> 1, 1, 1).data;
    return r + g + b > 0;
  }).length;

/** `gifs`: Base64 of a dense one-frame 4000 x 4000 GIF and of a plain one. */
export async function measureLibraryStall(gifs) {
  const run = await openStreaming(familyNamed("win60he"));
  const { page } = run;
  try {
    const workspace = (attribute) =>
      page.evaluate((name) => document.querySelector('[data-testid="workspace"]')?.getAttribute(name), attribute);
    const play = async () => {
      await waitInPage(page, '[data-testid="play"]', { enabled: true, click: true, timeout: 60_000 });
      const before = await run.framesOnWire();
      await until("the keyboard receives frames", async () => (await run.framesOnWire()) > before + 2, 20_000);
    };
    // The file is made in the page, and the page left to settle, before `beforePicking`: making it
    // from Base64 is the bench's own work, not the program's. Picking it opens the import dialog;
    // "Save and use" stores and opens it.
    const importGif = async (title, base64, beforePicking = async () => {}) => {
      await chooseFile(page, STAGING, { bytes: Buffer.from(base64, "base64"), name: `${title}.gif`, type: "image/gif" });
      await sleep(1000);
      await beforePicking();
      await page.evaluate(pickStaged, [STAGING, PICTURE_INPUT]);
      await sleep(2000);
      await waitInPage(page, 'button[type="submit"]', { text: "^Save and use$", enabled: true, click: true });
      await until(`${title} is open`, async () => (await workspace("data-animation")) === `${title}.gif`, 60_000);
      // The personal library in view, as a person who imported a GIF looks for it there: once the
      // dialog has given focus back to where it was, which scrolls the page to that element.
      await dialogClosed();
      await page.evaluate((selector) => document.querySelector(selector).scrollIntoView({ block: "start" }), SEARCH);
    };
    const dialogClosed = () =>
      until("the dialog gives focus back", () =>
        page.evaluate(() => (!document.querySelector('[role="dialog"]') && document.activeElement !== document.body) || null),
      );
    // The primitive alone: the import dialog opened by picking a 1 x 1 GIF and closed by "Cancel",
    // the page left to settle between rounds, the probe running throughout. Each round's file is
    // made ready in an input of its own before the probe starts (a picked file leaves its input).
    const measurePrimitive = async () => {
      const staged = (round) => `${STAGING}-tiny-${round}`;
      for (let round = 0; round < PRIMITIVE_ROUNDS; round++) {
        await page.evaluate(addStaging, staged(round).slice(1));
        await chooseFile(page, staged(round), { bytes: Buffer.from(TINY_GIF, "base64"), name: "Tiny.gif", type: "image/gif" });
      }
      await sleep(1000);
      await page.evaluate(startProbe);
      for (let round = 0; round < PRIMITIVE_ROUNDS; round++) {
        await page.evaluate(pickStaged, [staged(round), PICTURE_INPUT]);
        await waitInPage(page, '[role="dialog"] button[type="button"]', { text: "^Cancel$", enabled: true });
        await sleep(500);
        await waitInPage(page, '[role="dialog"] button[type="button"]', { text: "^Cancel$", enabled: true, click: true });
        await dialogClosed();
        await sleep(500);
      }
      return page.evaluate(stopProbe);
    };

    await page.evaluate(addStaging, STAGING.slice(1));

    // The library as the user left it: two large GIFs, their thumbnails drawn.
    await importGif("Dense 4000", gifs.dense);
    await importGif("Plain 4000", gifs.plain);
    const drawnBy = Date.now() + 30_000;
    while (Date.now() < drawnBy && (await page.evaluate(thumbnailsDrawn, ["Dense 4000", "Plain 4000"])) < 2) await sleep(250);

    await waitInPage(page, '[data-testid="gif-item"][data-filename="cau-vong.gif"]', { enabled: true, click: true });
    await until("the rainbow is open", async () => (await workspace("data-animation")) === "cau-vong.gif", 20_000);
    await play();
    await sleep(1000);
    // The same window streaming with nothing else going on: what the probe sees of the page alone.
    await page.evaluate(startProbe);
    await sleep(6000);
    const alone = await page.evaluate(stopProbe);
    console.log(`the probe alone while streaming: longest stall ${alone.longest.toFixed(1)} ms over 6 s`);
    if (process.env.DECODE_STALL_DETAIL) console.log(alone.stalls.join("\n"));
    const primitive = await measurePrimitive();
    console.log(
      `the dialog primitive alone while streaming: longest stall ${primitive.longest.toFixed(1)} ms over ` +
        `${PRIMITIVE_ROUNDS} openings and closings`,
    );
    if (process.env.DECODE_STALL_DETAIL) console.log(primitive.stalls.join("\n"));

    await importGif("Dense again", gifs.dense, () => page.evaluate(startProbe));
    await play();
    const frames = await run.framesOnWire();
    const started = Date.now();
    await sleep(2000);
    await page.evaluate(search, [SEARCH, "no such gif"]);
    await sleep(1000);
    await page.evaluate(search, [SEARCH, ""]);
    await sleep(3000);
    const elapsed = Date.now() - started;
    const perTick = ((await run.framesOnWire()) - frames) / (elapsed / TICK_MS);
    const { longest, stalls } = await page.evaluate(stopProbe);
    const drawn = await page.evaluate(thumbnailsDrawn, ["Dense 4000", "Plain 4000", "Dense again"]);
    const { toasts } = await run.status();
    // A stream the keyboard refused packets of was interrupted, whatever reached its log.
    const refusal = await run.noRefusals().then(
      () => null,
      (error) => error.message,
    );

    if (process.env.DECODE_STALL_DETAIL) console.log(stalls.join("\n"));
    console.log(
      `personal library in the window: import, play, search and back while streaming: longest stall ${longest.toFixed(1)} ms, ` +
        `${perTick.toFixed(3)} frames per tick, ${drawn} of 3 thumbnails drawn at the end` +
        `${toasts.length ? `; toasts: ${toasts.join(" | ")}` : ""}`,
    );
    if (refusal) console.log(`${refusal}: the pace counts as 0`);
    console.log("the result is the longest stall over the primitive's longest, then the keyboard's frames per tick");
    console.log(`RESULT library-stall ${(longest / primitive.longest).toFixed(2)} goal <= ${STALL_GOAL}`);
    console.log(`RESULT library-pace ${(refusal ? 0 : perTick).toFixed(3)} goal >= ${PACE_GOAL}`);
  } finally {
    await run.close();
  }
}
