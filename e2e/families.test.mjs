// Every keyboard family's main journey, in both engines, each against a devhost with that
// family's simulated keyboard alone: connect through the device chooser, play a built-in GIF
// (the keyboard shows the colours sampled from it, not its own lighting), stop, disconnect. Each
// family gets a browser of its own, so that one family's failure (a web process that dies, say)
// cannot fail the next.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { isDeepStrictEqual } from "node:util";
import { startDevhost, waitBreaches } from "./support/devhost.mjs";
import { eachEngine, openPage } from "./support/engines.mjs";
import { chooseFile, litColours, waitInPage } from "./support/pageActions.mjs";
import { leftShowing } from "./support/leftShowing.mjs";
import { explained, until } from "./support/waits.mjs";

const logs = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../build/test-logs");

// The colour-test GIF: one solid colour per frame, 500 ms each.
const COLOUR_TEST = {
  file: "kiem-tra-mau.gif",
  colours: ["#ff0000", "#00ff00", "#0000ff", "#ffffff", "#ffff00", "#00ffff", "#ff00ff", "#ff8000"],
};

// The models whose library has no colour test play a picture of their own: no solid frames, so
// the keyboard must show its changing colours, never its own lighting.
const S75_ART = { file: "AULA_S75_PRO_18_Aurora_Borealis.gif", colours: null };
const F75_ART = { file: "AULA_F75_04_Fire_and_Ice_GIF_Light.gif", colours: null };
// The Nova75's library holds no GIF of its own: the same picture, opened from the computer.
const NOVA75_ART = { ...S75_ART, fromDisk: true };

// One row per family: the devhost's simulated keyboard (NAME[:PID]); how the device chooser
// lists it; what the keyboard shows once stopped: "own lighting" (given back by the stop, or
// taken back by the keyboard itself once frames cease) or "last colours" (it keeps them); and a
// built-in GIF of the family's model and the solid colours of its frames (the colour test unless
// given).
const FAMILIES = [
  { sim: "win60he", chooser: "AULA WIN60 HE · 2E3C:C365", afterStop: "own lighting" },
  { sim: "win60se", chooser: "AULA WIN60 SE · 38A6:291A", afterStop: "own lighting" },
  // Their own lighting shows their key colour table, which the stop writes back: a colour per key,
  // not the one they start with.
  { sim: "mad60he", chooser: "MADLIONS MAD60 HE · 373B:105D", afterStop: "own lighting", ownColours: 17 },
  { sim: "mad60he:1120", chooser: "MADLIONS MAD60 HE · 373B:1120", afterStop: "own lighting", ownColours: 40 },
  { sim: "hero68he", chooser: "AULA HERO68 HE · 372E:103E", afterStop: "own lighting", ownColours: 23 },
  { sim: "newstar", chooser: "MAD 60 V2 · 28E9:32BD", afterStop: "own lighting" },
  { sim: "newstar:3256", chooser: "MAD 60 V2 · 28E9:3256", afterStop: "own lighting" },
  // Sent nothing on stop, the keyboard takes its own lighting back once frames cease.
  { sim: "s75pro", chooser: "AULA S75 Pro · 0C45:800A", afterStop: "own lighting", gif: S75_ART },
  { sim: "nova75", chooser: "AULA-NOVA75 · 0C45:800A", afterStop: "own lighting", gif: NOVA75_ART },
  { sim: "f75", chooser: "AULA F75 · 258A:010C", afterStop: "own lighting", gif: F75_ART },
  // A K1 sends nothing on stop and keeps its last colours; on the F75's id the identity probe
  // tells it from an F75.
  { sim: "k1", chooser: "GravaStar Mercury K1 · 258A:0294", afterStop: "last colours" },
  { sim: "k1:010C", chooser: "USB Keyboard · 258A:010C", afterStop: "last colours" },
];

// The waits of each family's protocol, read from the keyboard's wire log: each entry that `to`
// matches arrives at least `ms` after the latest earlier one that `from` matches. One row per
// family (its devhost name).
const starts = (...prefixes) => (entry) => prefixes.some((prefix) => entry.hex.startsWith(prefix));
const any = () => true;
const featureGet = (entry) => entry.kind === "feature-get";
const modeReport = (entry) => entry.kind === "feature-set" && (entry.reportId === 57 || entry.reportId === 60);
const s75Command = (code, mark) => `0004${code}${"00".repeat(6)}${mark}${"00".repeat(55)}`;
const S75_COMMANDS = [s75Command("f5", "09"), s75Command("20", "08"), s75Command("02", "00")];
const s75Sent = (entry) => entry.kind === "feature-set";
const s75IsCommand = (entry) => s75Sent(entry) && S75_COMMANDS.includes(entry.hex);
const s75Rgb = (entry) => s75Sent(entry) && !S75_COMMANDS.includes(entry.hex);
const s75End = (entry) => s75Sent(entry) && entry.hex === S75_COMMANDS[2];
const S75_WAITS = [
  { what: "5 ms from a command to its acknowledgement", from: s75IsCommand, to: featureGet, ms: 5 },
  { what: "1 ms between reads", from: featureGet, to: featureGet, ms: 1 },
  { what: "2 ms between RGB packets", from: s75Rgb, to: s75Rgb, ms: 2 },
  { what: "5 ms from the last RGB packet to END", from: s75Rgb, to: s75End, ms: 5 },
];
const K1F75_PROBE = { what: "20 ms from a request to its answer's read", from: starts("0682", "0684"), to: featureGet, ms: 20 };
const WAITS = {
  win60he: [
    { what: "2 ms between frame packets", from: starts("010f"), to: starts("010f"), ms: 2 },
    { what: "50 ms from the mode switch on to the first frame", from: starts("01170000000201"), to: starts("010f"), ms: 50 },
  ],
  win60se: [
    { what: "34 ms between frames", from: (e) => /^00..060600010404/.test(e.hex), to: (e) => /^00..060600010401/.test(e.hex), ms: 34 },
  ],
  mad60he: [
    { what: "2 ms before each colour read, colour write and information write", from: any, to: starts("0007", "000845"), ms: 2 },
    { what: "2 ms from the protocol read to the information read", from: starts("0001"), to: starts("000841"), ms: 2 },
  ],
  hero68he: [
    { what: "20 ms from software lighting 1 to 2", from: starts("090180"), to: starts("090402"), ms: 20 },
    { what: "34 ms between frame starts", from: (e) => /^09080100..00/.test(e.hex), to: (e) => /^09080100..00/.test(e.hex), ms: 34 },
  ],
  newstar: [{ what: "5 ms pause between frames", from: starts("061d"), to: starts("061d0000"), ms: 5 }],
  s75pro: [...S75_WAITS, { what: "2 ms from the LIVE acknowledgement to the first RGB packet", from: featureGet, to: s75Rgb, ms: 2 }],
  nova75: S75_WAITS,
  f75: [K1F75_PROBE, { what: "5 ms between mode reports", from: modeReport, to: modeReport, ms: 5 }],
  k1: [K1F75_PROBE, { what: "50 ms between frames", from: starts("0608"), to: starts("0608"), ms: 50 }],
};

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

        page = await openPage(engine, `${host.origin}/`);
        // Each devhost is an origin of its own: the language is asked again, unless a port came
        // back.
        const screen = await waitInPage(page, '[data-testid="choose-en"], [data-testid="connect"]');
        if (!/Connect keyboard|Kết nối bàn phím/.test(screen)) {
          await waitInPage(page, '[data-testid="choose-en"]', { click: true });
          await waitInPage(page, '[data-testid="language-continue"]', { enabled: true, click: true });
        }

        assert.equal((await keyboard()).state, "own-lighting");
        if (family.ownColours !== undefined) {
          assert.deepEqual(await host.post(`/sim/${name}/option`, { name: "own-colours", value: family.ownColours }), {
            ok: null,
          });
        }
        const ownLighting = await leds();
        if (family.ownColours !== undefined) assert.equal(new Set(ownLighting).size, ownLighting.length);

        await waitInPage(page, '[data-testid="connect"]', { text: "^Connect keyboard$", enabled: true, click: true });
        const entry = `^${escape(chooser)} · Device 1$`;
        await waitInPage(page, '[data-testid="device-chooser"] button', { text: entry });
        await shot("1-chooser");
        await waitInPage(page, '[data-testid="device-chooser"] button', { text: entry, click: true });
        await waitInPage(page, '[data-testid="disconnect"]', { enabled: true });
        assert.match(await waitInPage(page, '[data-testid="usb-status"]'), /USB connected/);

        if (gif.fromDisk) {
          await chooseFile(page, 'input[aria-label="Choose a GIF image from your computer"]', {
            source: `/keyboard-config/gifs/${gif.file}`,
            name: gif.file,
            type: "image/gif",
          });
          // A GIF from the computer is named and kept in the personal library, then opened.
          await waitInPage(page, "button", { text: "^Save and use$", enabled: true, click: true });
        } else {
          await waitInPage(page, `[data-testid="gif-item"][data-filename="${gif.file}"]`, { enabled: true, click: true });
        }
        await waitInPage(page, '[data-testid="play"]', { enabled: true, timeout: 20_000 });
        await waitInPage(page, '[data-testid="play"]', { enabled: true, click: true });
        // Once the keyboard's own lighting gives way, every lit LED shows the frame's one colour:
        // two of the GIF's colours in turn, and no other. A picture without solid frames: two
        // different states of the LEDs, neither of them the keyboard's own.
        const seen = new Set();
        // What the keyboard, its wire log and the page were left showing.
        const showing = async () => {
          const shown = await leds();
          return (
            `lit colours ${litColours(shown).size}, own lighting ${isDeepStrictEqual(shown, ownLighting)}, ` +
            `states seen ${seen.size}, ${await leftShowing(host, name, page)}`
          );
        };
        await until(
          gif.colours ? "the keyboard shows two of the GIF's colours in turn" : "the keyboard shows the GIF changing",
          async () => {
            const shown = await leds();
            if (isDeepStrictEqual(shown, ownLighting) || litColours(shown).size === 0) return false;
            const lit = litColours(shown);
            if (!gif.colours) seen.add(JSON.stringify(shown));
            else if (lit.size === 1) seen.add([...lit][0]);
            return seen.size >= 2;
          },
          15_000,
          showing,
        );
        if (gif.colours) assert.deepEqual([...seen].filter((colour) => !gif.colours.includes(colour)), []);
        assert.equal((await keyboard()).state, "software-lighting");
        assert.match(await waitInPage(page, '[data-testid="usb-status"]'), /USB connected · Streaming lighting/);
        await shot("2-playing");

        await explained(() => waitInPage(page, '[data-testid="stop"]', { enabled: true, click: true }), showing);
        await explained(() => waitInPage(page, '[data-testid="usb-status"]', { text: "^USB connected$" }), showing);
        if (afterStop === "own lighting") {
          // Back once the keyboard shows its own colours in its own lighting: a keyboard whose own
          // colours are written back takes them with the stop's last report, after the one that
          // leaves software lighting, so the state alone may come a moment sooner.
          await until(
            "the keyboard's own lighting is back",
            async () => (await keyboard()).state === "own-lighting" && isDeepStrictEqual(await leds(), ownLighting),
            15_000,
            async () => `keyboard ${(await keyboard()).state}, ${litColours(await leds()).size} colours lit`,
          );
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
        await host.noRefusals();
        const { breaches, unused } = waitBreaches(await host.get(`/sim/${name}/log`), WAITS[name]);
        assert.deepEqual(breaches, [], "the protocol's waits");
        assert.deepEqual(unused, [], "every wait was seen at least once");
      } finally {
        await page?.close();
        page = undefined;
        await host.stop();
      }
    });
  }
});
