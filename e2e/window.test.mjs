// The program's own window under WebDriver: a real close request (a window manager's
// WM_DELETE_WINDOW) while the keyboard streams brings up the interface's close dialog, and quitting
// from there gives the keyboard its own lighting back before the process ends.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { virtualDisplay } from "./support/display.mjs";
import { decodeBuiltInGifInWorker } from "./support/decodeWorker.mjs";
import { openProgramPage } from "./support/engines.mjs";
import { openProgramWindow, privateHome } from "./support/window.mjs";
import { waitInPage, litColours } from "./support/pageActions.mjs";
import { until } from "./support/waits.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const closeTool = path.join(root, "build/x11-close");
const program = path.join(root, "build/corvessa");
const logs = path.join(root, "build/test-logs");

test("a real close request while streaming: the close dialog, then quit releases the keyboard", async () => {
  const home = privateHome();
  const exitReport = path.join(home.home, "exit-report");
  home.env.CORVESSA_SIM_EXIT_REPORT = exitReport;
  const { page, host, close } = await openProgramWindow(["win60he"], { home });
  try {
    await waitInPage(page, '[data-testid="choose-en"]', { click: true });
    await waitInPage(page, '[data-testid="language-continue"]', { enabled: true, click: true });
    await waitInPage(page, '[data-testid="connect"]', { text: "^Connect keyboard$", enabled: true, click: true });
    await waitInPage(page, '[data-testid="device-chooser"] button', { text: "2E3C:C365 · Device 1$", click: true });
    await waitInPage(page, '[data-testid="disconnect"]', { enabled: true });
    await waitInPage(page, "button", { text: "^Red$", enabled: true, click: true });
    await until("the keyboard shows red", async () => {
      const lit = litColours(await host.get("/sim/win60he/leds"));
      return lit.size === 1 && lit.has("#ff0000");
    });
    assert.equal((await host.get("/sim"))[0].state, "software-lighting");

    // The window manager's close button: the window stays and the interface asks.
    const display = await virtualDisplay();
    const env = { ...process.env, DISPLAY: display };
    const window = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Corvessa$"], { env })
      .toString()
      .trim()
      .split("\n")[0];
    execFileSync(closeTool, [window], { env });
    await waitInPage(page, '[data-testid="background-dialog"]');
    // Once its opening animation has ended (the animations that end, that is: not one that runs
    // for as long as the keyboard streams).
    await page.evaluate(() =>
      Promise.all(
        document
          .getAnimations()
          .filter((animation) => animation.effect?.getComputedTiming().endTime !== Infinity)
          .map((animation) => animation.finished.catch(() => {})),
      ),
    );
    await page.screenshot(path.join(logs, "window-close-dialog.png"));
    assert.equal((await host.get("/sim"))[0].state, "software-lighting", "asking stops nothing");
    await host.noRefusals();

    await waitInPage(page, '[data-testid="background-dialog"] button', { text: "^Quit app$", click: true });
    // The program writes its report as it ends, a line for its one keyboard: the file exists,
    // empty, a moment before that line is in it.
    const report = await until(
      "the program's exit report",
      () => {
        const text = existsSync(exitReport) ? readFileSync(exitReport, "utf8") : "";
        return text.endsWith("\n") ? text : null;
      },
      15_000,
    );
    assert.equal(report, "win60he own-lighting\n");
  } finally {
    // The program is gone: the session's end only stops the driver.
    await close().catch(() => {});
  }
});

test("the program itself accepts automation: its page on its own scheme answers through the real channel", async () => {
  const home = privateHome();
  let page;
  try {
    page = await openProgramPage({ binary: program, args: ["--automation"], env: home.env });
    const answer = await page.evaluate(async () => ({
      href: location.href,
      devices: await window.__CORVESSA_TRANSPORT__.invoke("hid_list", {}),
      version: await window.__CORVESSA_TRANSPORT__.invoke("app:version", {}),
    }));
    // Pictures are decoded in a worker on the program's own scheme too.
    const decoded = await page.evaluate(decodeBuiltInGifInWorker);
    assert.equal(decoded.kind, "done", JSON.stringify(decoded));
    assert.ok(decoded.frames > 0 && decoded.bitmaps, JSON.stringify(decoded));
    assert.equal(answer.href, "corvessa://app/index.html");
    assert.ok(Array.isArray(answer.devices));
    assert.match(answer.version, /^\d+\.\d+\.\d+$/);
    assert.deepEqual(await page.policyViolations(), []);
  } finally {
    await page?.close().catch(() => {});
    home.remove();
  }
});
