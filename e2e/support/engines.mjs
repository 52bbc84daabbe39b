// One way to drive a page in either engine: Chromium through playwright-core, and WebKitGTK (the
// engine the program runs in) through WebDriver. Tests are written once and run in both.
import { describe, before, after } from "node:test";
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { launchChromium, chromiumMissing } from "./browser.mjs";
import { openWebKitSession, webkitgtkMissing } from "./webkitgtk.mjs";
import { watchPolicy, evaluation, awaitModulePage } from "./pagescripts.mjs";
import { within } from "./waits.mjs";

export { serveModulePage } from "./modulepage.mjs";

export const ENGINES = ["chromium", "webkitgtk"];

// Longest a single evaluate may take.
const evaluateTimeout = 50_000;

function missing(engine) {
  if (engine === "chromium") return chromiumMissing();
  if (engine === "webkitgtk") return webkitgtkMissing();
  throw new Error(`unknown engine "${engine}" (engines: ${ENGINES.join(", ")})`);
}

// Pages not closed yet; a browser left open would keep the test process from ending.
const openPages = new Set();

// One describe block per engine. An engine that cannot start fails every test of its block.
// Pages that the block opened and did not close are closed when it ends.
export function eachEngine(name, fn) {
  for (const engine of ENGINES) {
    describe(`${name} [${engine}]`, () => {
      let openBefore = new Set();
      before(() => {
        openBefore = new Set(openPages);
        const why = missing(engine);
        if (why) throw new Error(`${engine} cannot start on this machine: ${why}`);
      });
      fn(engine);
      after(() => Promise.all([...openPages].filter((page) => !openBefore.has(page)).map((page) => page.close())));
    });
  }
}

const withTimeout = (promise, what) => within(promise, evaluateTimeout, `${what} settling`);

function settle(json) {
  const outcome = JSON.parse(json);
  if ("error" in outcome) throw new Error(outcome.error);
  return outcome.value;
}

async function openChromium(url, width, height) {
  const browser = await launchChromium();
  try {
    const context = await browser.newContext({ viewport: { width, height } });
    await context.addInitScript(watchPolicy);
    const page = await context.newPage();
    const goto = async (url) => {
      await page.goto(url, { waitUntil: "load", timeout: 30_000 });
    };
    await goto(url);
    return {
      run: (expression) => page.evaluate(expression),
      goto,
      press: (key) => page.keyboard.press(key),
      click: (selector) => page.click(selector, { timeout: 15_000 }),
      screenshot: (file) => page.screenshot({ path: file }),
      navigated: async () => false,
      close: () => browser.close(),
    };
  } catch (error) {
    await browser.close();
    throw error;
  }
}

// The W3C WebDriver codes of the keys the tests press, and the key of an element reference.
const webDriverKeys = { Enter: "\uE007", Escape: "\uE00C", Tab: "\uE004", Space: " " };
const elementKey = "element-6066-11e4-a52e-4f735466cecf";

// `url` null: the browser opens its own page (the program's window), which is awaited instead.
async function openWebKit(url, width, height, sessionOptions) {
  const session = await openWebKitSession(sessionOptions);
  try {
    const run = (expression) =>
      session.command("POST", "/execute/async", {
        script: `const done = arguments[arguments.length - 1]; ${expression}.then(done);`,
        args: [],
      });
    // WebDriver has no script that runs before the page's own: the watch starts once it loaded.
    const watch = () => run(`(async () => { ${watchPolicy} })()`);
    const goto = async (url) => {
      await session.command("POST", "/url", { url });
      await watch();
    };
    // The window rectangle includes the browser's own chrome: size it so the viewport fits.
    await session.command("POST", "/window/rect", { width, height });
    if (url !== null) {
      await goto(url);
    } else {
      const deadline = Date.now() + 30_000;
      while ((await run("Promise.resolve(document.readyState)")) !== "complete") {
        if (Date.now() > deadline) throw new Error("the program's page did not load within 30 s");
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      await watch();
    }
    const [innerWidth, innerHeight] = await run("Promise.resolve([innerWidth, innerHeight])");
    if (innerWidth !== width || innerHeight !== height) {
      await session.command("POST", "/window/rect", {
        width: width + (width - innerWidth),
        height: height + (height - innerHeight),
      });
    }
    return {
      run,
      goto,
      async press(key) {
        const value = webDriverKeys[key];
        if (value === undefined) throw new Error(`no WebDriver key for "${key}"`);
        await session.command("POST", "/actions", {
          actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value }, { type: "keyUp", value }] }],
        });
      },
      async click(selector) {
        const element = await session.command("POST", "/element", { using: "css selector", value: selector });
        const id = element[elementKey];
        await session.command("POST", `/element/${encodeURIComponent(id)}/click`, {});
      },
      async screenshot(file) {
        // The driver's snapshot waits for the page's next presentation, which a page painted
        // without the compositor only makes when something on it changes: a pixel in a corner
        // changes on every display frame until the snapshot is taken.
        await run(`Promise.resolve((() => {
          const dot = document.createElement("div");
          dot.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647";
          document.documentElement.append(dot);
          let frames = 0;
          const flip = () => {
            dot.style.opacity = frames % 2 ? "0.004" : "0.008";
            if (++frames < 300) requestAnimationFrame(flip);
            else dot.remove();
          };
          requestAnimationFrame(flip);
          globalThis.__snapshotDot = dot;
        })())`);
        const png = await session.command("GET", "/screenshot");
        await run("Promise.resolve(globalThis.__snapshotDot?.remove())");
        await writeFile(file, Buffer.from(png, "base64"));
      },
      // The watch lives in the document: a new document means violations went unseen.
      navigated: async () => !(await run("Promise.resolve(Array.isArray(globalThis.__policyViolations))")),
      close: () => session.close(),
    };
  } catch (error) {
    await session.close().catch(() => {});
    throw error;
  }
}

// Opens `url` in `engine` with a viewport of width x height and waits for the load event (and,
// on a module page, for its entry to have run).
export async function openPage(engine, url, { width = 1280, height = 900 } = {}) {
  const why = missing(engine);
  if (why) throw new Error(`${engine} cannot start on this machine: ${why}`);
  const driver = engine === "chromium" ? await openChromium(url, width, height) : await openWebKit(url, width, height);
  return wrapDriver(driver, url);
}

// The program's own window, started by WebKitWebDriver as its browser (`binary` with `args`,
// `env` added to its environment), with its own page, driven like any other.
export async function openProgramPage({ binary, args, env }, { width = 1280, height = 900 } = {}) {
  const why = webkitgtkMissing();
  if (why) throw new Error(`the program's window cannot start on this machine: ${why}`);
  const driver = await openWebKit(null, width, height, { browser: { binary, args }, env });
  return wrapDriver(driver, binary);
}

async function wrapDriver(driver, what) {
  let closed = null;
  const ready = async (url) => {
    const failure = await page.evaluate(awaitModulePage);
    if (failure) throw new Error(`the page at ${url} did not get ready: ${failure}`);
  };
  const page = {
    async evaluate(fn, arg) {
      return settle(await withTimeout(driver.run(evaluation(fn, arg)), "evaluate"));
    },
    // Loads another address in the same browser, so that tests against several servers need not
    // start a browser for each.
    async goto(url) {
      await driver.goto(url);
      await ready(url);
    },
    async screenshot(file) {
      await mkdir(path.dirname(path.resolve(file)), { recursive: true });
      await driver.screenshot(file);
    },
    // Input as a person gives it, through the engine's own events: a key pressed on whatever has
    // focus ("Enter", "Escape", "Tab", "Space"), a pointer click on the element `selector` matches.
    press: (key) => withTimeout(driver.press(key), `pressing ${key}`),
    click: (selector) => withTimeout(driver.click(selector), `clicking ${selector}`),
    async policyViolations() {
      if (await driver.navigated()) {
        throw new Error("the page navigated since it was opened: WebKitGTK cannot report the violations of its load");
      }
      return page.evaluate(() => [...globalThis.__policyViolations]);
    },
    close() {
      openPages.delete(page);
      closed ??= driver.close();
      return closed;
    },
  };
  openPages.add(page);
  try {
    await ready(what);
  } catch (error) {
    await page.close().catch(() => {});
    throw error;
  }
  return page;
}
