// Every keyboard family's main journey, in both engines, each against a devhost with that
// family's simulated keyboard alone: connect through the device chooser, play a built-in GIF
// (the keyboard shows the colours sampled from it, not its own lighting), stop, disconnect. One
// browser per engine serves every family.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { isDeepStrictEqual } from "node:util";
import { startDevhost } from "./support/devhost.mjs";
import { eachEngine, openPage } from "./support/engines.mjs";
import { litColours, until, waitInPage } from "./support/pageActions.mjs";

const logs = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../build/test-logs");

// The colour-test GIF: one solid colour per frame, 500 ms each.
const COLOUR_TEST = {
  file: "kiem-tra-mau.gif",
  colours: ["#ff0000", "#00ff00", "#0000ff", "#ffffff", "#ffff00", "#00ffff", "#ff00ff", "#ff8000"],
};

// One row per family: the devhost's simulated keyboard (NAME[:PID]); how the device chooser
// lists it; what the keyboard shows once stopped: "own lighting" (given back by the stop, or
// taken back by the keyboard itself once frames cease) or "last colours" (it keeps them); and a
// built-in GIF of the family's model and the solid colours of its frames (the colour test unless
// given).
const FAMILIES = [
  { sim: "win60he", chooser: "AULA WIN60 HE · 2E3C:C365", afterStop: "own lighting" },
  { sim: "win60se", chooser: "AULA WIN60 SE · 38A6:291A", afterStop: "own lighting" },
  { sim: "mad60he", chooser: "MADLIONS MAD60 HE · 373B:105D", afterStop: "own lighting" },
  { sim: "mad60he:1120", chooser: "MADLIONS MAD60 HE · 373B:1120", afterStop: "own lighting" },
  { sim: "hero68he", chooser: "AULA HERO68 HE · 372E:103E", afterStop: "own lighting" },
  { sim: "newstar", chooser: "MAD 60 V2 · 28E9:32BD", afterStop: "own lighting" },
  { sim: "newstar:3256", chooser: "MAD 60 V2 · 28E9:3256", afterStop: "own lighting" },
];

const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

eachEngine("each family's journey", (engine) => {
  let page;

  after(async () => {
    await page?.close();
  });

  for (const family of FAMILIES) {
    const { sim, chooser, afterStop } = family;
    const gif = family.gif ?? COLOUR_TEST;
    // The devhost names a keyboard after its family, whatever its product id.
    const name = sim.split(":")[0];

    test(`${sim}: connect through the chooser, play ${gif.file}, stop, disconnect`, async () => {
      const host = await startDevhost(sim);
      try {
        const keyboard = async () => (await host.get("/sim")).find((entry) => entry.name === name);
        const leds = () => host.get(`/sim/${name}/leds`);
        const shot = async (step) => {
          await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
          await page.screenshot(path.join(logs, `family-${engine}-${sim.replace(":", "-")}-${step}.png`));
        };

        if (page) await page.goto(`${host.origin}/`);
        else page = await openPage(engine, `${host.origin}/`);
        // Each devhost is an origin of its own: the language is asked again, unless a port came
        // back.
        const screen = await waitInPage(page, '[data-testid="choose-en"], [data-testid="connect"]');
        if (!/Connect keyboard|Kết nối bàn phím/.test(screen)) {
          await waitInPage(page, '[data-testid="choose-en"]', { click: true });
          await waitInPage(page, '[data-testid="language-continue"]', { enabled: true, click: true });
        }

        assert.equal((await keyboard()).state, "own-lighting");
        const ownLighting = await leds();

        await waitInPage(page, '[data-testid="connect"]', { text: "^Connect keyboard$", enabled: true, click: true });
        const entry = `^${escape(chooser)} · Device 1$`;
        await waitInPage(page, '[data-testid="device-chooser"] button', { text: entry });
        await shot("1-chooser");
        await waitInPage(page, '[data-testid="device-chooser"] button', { text: entry, click: true });
        await waitInPage(page, '[data-testid="disconnect"]', { enabled: true });
        assert.match(await waitInPage(page, '[data-testid="usb-status"]'), /USB connected/);

        await waitInPage(page, `[data-testid="gif-item"][data-filename="${gif.file}"]`, { enabled: true, click: true });
        await waitInPage(page, '[data-testid="play"]', { enabled: true, timeout: 20_000 });
        await waitInPage(page, '[data-testid="play"]', { enabled: true, click: true });
        // Once the keyboard's own lighting gives way, every lit LED shows the frame's one colour:
        // two of the GIF's colours in turn, and no other.
        const seen = new Set();
        await until(
          "the keyboard shows two of the GIF's colours in turn",
          async () => {
            const shown = await leds();
            const lit = litColours(shown);
            if (lit.size === 1 && !isDeepStrictEqual(shown, ownLighting)) seen.add([...lit][0]);
            return seen.size >= 2;
          },
          15_000,
        );
        assert.deepEqual([...seen].filter((colour) => !gif.colours.includes(colour)), []);
        assert.equal((await keyboard()).state, "software-lighting");
        assert.match(await waitInPage(page, '[data-testid="usb-status"]'), /USB connected · Streaming lighting/);
        await shot("2-playing");

        await waitInPage(page, '[data-testid="stop"]', { enabled: true, click: true });
        await waitInPage(page, '[data-testid="usb-status"]', { text: "^USB connected$" });
        if (afterStop === "own lighting") {
          await until("the keyboard's own lighting is back", async () => (await keyboard()).state === "own-lighting");
          assert.deepEqual(await leds(), ownLighting);
        } else {
          const lit = litColours(await leds());
          assert.equal(lit.size, 1);
          assert.ok(gif.colours.includes([...lit][0]), `the keyboard keeps one of the GIF's colours, not ${[...lit]}`);
        }

        await waitInPage(page, '[data-testid="disconnect"]', { enabled: true, click: true });
        await waitInPage(page, '[data-testid="connect"]', { text: "^Connect keyboard$", enabled: true });
        assert.match(await waitInPage(page, '[data-testid="usb-status"]'), /USB disconnected/);
        if (afterStop === "own lighting") assert.deepEqual(await leds(), ownLighting);

        assert.deepEqual(await page.policyViolations(), []);
      } finally {
        await host.stop();
      }
    });
  }
});
