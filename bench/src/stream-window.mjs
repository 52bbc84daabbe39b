// The WIN60 HE streaming path in the program's own window (build/corvessa-simulated under
// WebDriver, on Xvfb): a solid colour streamed for 10 s at the player's 50 ms tick. Frames
// delivered per tick (the keyboard took the last packet of a frame), and the time per frame (from
// the call that carries the frame's reports, paced by the core, to its answer, through the page's
// real channel) against the protocol's floor of 8 reports at 2 ms pacing.
import { openProgramWindow } from "../../e2e/support/window.mjs";
import { waitInPage, until } from "../../e2e/support/pageActions.mjs";
import { mean, median, resultLine } from "../../ui/testing/benchFigures.mjs";

const TICK_MS = 50;
const RUN_MS = 10_000;
const FRAME_REPORTS = 8;
const PACING_MS = 2;
const FLOOR_MS = FRAME_REPORTS * PACING_MS;

const isLastFramePacket = (entry) => entry.kind === "output" && entry.hex.startsWith("010f000007");

const { page, host, close } = await openProgramWindow(["win60he"], { clock: "steady" });
try {
  // Every frame through the page's own transport, with its call and answer times: one paced call
  // of the frame's reports.
  await page.evaluate(() => {
    const transport = window.__CORVESSA_TRANSPORT__;
    const invoke = transport.invoke.bind(transport);
    globalThis.__frames = [];
    // The page thread's longest gap between two 10 ms timer firings, and when it ended.
    globalThis.__stall = { last: performance.now(), longest: 0, at: 0 };
    setInterval(() => {
      const now = performance.now();
      const stall = globalThis.__stall;
      if (now - stall.last > stall.longest) Object.assign(stall, { longest: now - stall.last, at: now });
      stall.last = now;
    }, 10);
    transport.invoke = async (command, args) => {
      const reports = args?.reports;
      if (command !== "hid_write_paced" || !Array.isArray(reports) || reports[0]?.[0] !== 0x0f) {
        return invoke(command, args);
      }
      const start = performance.now();
      try {
        return await invoke(command, args);
      } finally {
        globalThis.__frames.push({ reports: reports.length, start, end: performance.now() });
      }
    };
  });
  await waitInPage(page, '[data-testid="choose-en"]', { click: true });
  await waitInPage(page, '[data-testid="language-continue"]', { enabled: true, click: true });
  await waitInPage(page, '[data-testid="connect"]', { text: "^Connect keyboard$", enabled: true, click: true });
  await waitInPage(page, '[data-testid="device-chooser"] button', { text: "2E3C:C365", click: true });
  await waitInPage(page, '[data-testid="disconnect"]', { enabled: true });
  await waitInPage(page, "button", { text: "^Red$", enabled: true, click: true });
  await until("the keyboard streams", async () => (await host.get("/sim"))[0].state === "software-lighting");

  const delivered = async () => (await host.get("/sim/win60he/log")).filter(isLastFramePacket).length;
  const before = await delivered();
  const measuredFrom = await page.evaluate(() => {
    globalThis.__frames.length = 0;
    Object.assign(globalThis.__stall, { longest: 0, at: 0 });
    return performance.now();
  });
  const started = Date.now();
  await new Promise((resolve) => setTimeout(resolve, RUN_MS));
  // The run ends here, not after reading the log (which takes its own time to fetch); a frame
  // begun before the end may still complete meanwhile, as one begun before the start was not
  // counted.
  const elapsed = Date.now() - started;
  const after = await delivered();
  const frames = await page.evaluate(() => globalThis.__frames);
  const stall = await page.evaluate(() => globalThis.__stall);

  const whole = frames.filter((frame) => frame.reports === FRAME_REPORTS);
  const frameTimes = whole.map((frame) => frame.end - frame.start);
  const ticks = elapsed / TICK_MS;
  const ratio = (after - before) / ticks;
  // No frame call seen (the frames went another way) is no figure, not a time of 0.
  const perFrame = mean(frameTimes, "time per frame call (no paced call of a whole frame was seen)");

  // A figure is worth nothing if the keyboard refused what it was sent.
  await host.noRefusals();
  console.log(`ticks over ${(elapsed / 1000).toFixed(1)} s at ${TICK_MS} ms: ${ticks.toFixed(0)}`);
  console.log(`frames delivered (frame packet 7 in /sim/win60he/log): ${after - before}`);
  console.log(`frames delivered per tick: ${ratio.toFixed(3)}`);
  console.log(
    `time per frame ${perFrame.toFixed(2)} ms (${whole.length} frames) against the ${FLOOR_MS} ms floor (${FRAME_REPORTS} reports, ${PACING_MS} ms pacing): ${(perFrame / FLOOR_MS).toFixed(3)}`,
  );
  // Where a missing frame went: a frame call that took longer than a tick (the pump then skips a
  // frame), or a tick the page itself never started a frame for (its clock stalled).
  const slowest = Math.max(0, ...frameTimes);
  const medianCall = median(frameTimes, "median frame call");
  const starts = frames.map((frame) => frame.start);
  const missedTicks = starts.slice(1).reduce((sum, start, i) => sum + Math.max(0, Math.round((start - starts[i]) / TICK_MS) - 1), 0);
  const slowAt = frames.find((frame) => frame.end - frame.start === slowest);
  console.log(
    `frames begun by the page: ${frames.length}; median frame call ${medianCall.toFixed(2)} ms; slowest frame call ${slowest.toFixed(1)} ms (begun ${((slowAt?.start ?? measuredFrom) - measuredFrom).toFixed(0)} ms in); ticks without a frame begun: ${missedTicks}`,
  );
  console.log(
    `longest page-thread stall: ${stall.longest.toFixed(1)} ms, ending ${(stall.at - measuredFrom).toFixed(0)} ms in`,
  );
  console.log(resultLine("stream-window", Math.min(ratio, 1), ">=", 0.99));
  console.log(resultLine("stream-window-floor", perFrame / FLOOR_MS, "<=", 1.5));
} finally {
  await close();
}
process.exit(0);
