// The WIN60 HE streaming path in the program's own window (build/corvessa-simulated under
// WebDriver, on Xvfb): a solid colour streamed for 10 s at the player's 50 ms tick. Frames
// delivered per tick (the keyboard took the last packet of a frame), and the time per frame (from
// the first frame report's call to the last one's answer, through the page's real channel)
// against the protocol's floor of 8 reports at 2 ms pacing.
import { openProgramWindow } from "../../e2e/support/window.mjs";
import { waitInPage, until } from "../../e2e/support/pageActions.mjs";

const TICK_MS = 50;
const RUN_MS = 10_000;
const FRAME_REPORTS = 8;
const PACING_MS = 2;
const FLOOR_MS = FRAME_REPORTS * PACING_MS;

const isLastFramePacket = (entry) => entry.kind === "output" && entry.hex.startsWith("010f000007");
const mean = (values) => values.reduce((sum, value) => sum + value, 0) / Math.max(1, values.length);

const { page, host, close } = await openProgramWindow(["win60he"]);
try {
  // Every frame report through the page's own transport, with its call and answer times.
  await page.evaluate(() => {
    const transport = window.__CORVESSA_TRANSPORT__;
    const invoke = transport.invoke.bind(transport);
    globalThis.__frameReports = [];
    transport.invoke = async (command, args) => {
      const data = args?.data;
      if (command !== "hid_write" || !Array.isArray(data) || data[0] !== 0x0f) return invoke(command, args);
      const start = performance.now();
      try {
        return await invoke(command, args);
      } finally {
        globalThis.__frameReports.push({ index: (data[2] << 8) | data[3], start, end: performance.now() });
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
  await page.evaluate(() => (globalThis.__frameReports.length = 0));
  const started = Date.now();
  await new Promise((resolve) => setTimeout(resolve, RUN_MS));
  // The run ends here, not after reading the log (which takes its own time to fetch); a frame
  // begun before the end may still complete meanwhile, as one begun before the start was not
  // counted.
  const elapsed = Date.now() - started;
  const after = await delivered();
  const reports = await page.evaluate(() => globalThis.__frameReports);

  const frames = [];
  for (const report of reports) {
    if (report.index === 0) frames.push([]);
    frames.at(-1)?.push(report);
  }
  const whole = frames.filter((frame) => frame.length === FRAME_REPORTS);
  const frameTimes = whole.map((frame) => frame[FRAME_REPORTS - 1].end - frame[0].start);
  const ticks = elapsed / TICK_MS;
  const ratio = (after - before) / ticks;
  const perFrame = mean(frameTimes);

  // A figure is worth nothing if the keyboard refused what it was sent.
  await host.noRefusals();
  console.log(`ticks over ${(elapsed / 1000).toFixed(1)} s at ${TICK_MS} ms: ${ticks.toFixed(0)}`);
  console.log(`frames delivered (frame packet 7 in /sim/win60he/log): ${after - before}`);
  console.log(`frames delivered per tick: ${ratio.toFixed(3)}`);
  console.log(
    `time per frame ${perFrame.toFixed(2)} ms (${whole.length} frames) against the ${FLOOR_MS} ms floor (${FRAME_REPORTS} reports, ${PACING_MS} ms pacing): ${(perFrame / FLOOR_MS).toFixed(3)}`,
  );
  console.log(`RESULT stream-window ${Math.min(ratio, 1).toFixed(3)} goal >= 0.99`);
  console.log(`RESULT stream-window-floor ${(perFrame / FLOOR_MS).toFixed(3)} goal <= 1.25`);
} finally {
  await close();
}
process.exit(0);
