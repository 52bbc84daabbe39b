// A person's first session, in both engines, against the devhost with a simulated WIN60 HE: the
// language screen, the model picker, connecting through the device chooser, playing a built-in GIF
// and a solid colour, stopping (the keyboard's own lighting comes back) and disconnecting, without
// a policy violation; then a GIF of their own kept in the personal library, a calibrated LED
// slot saved to the model's profile, and that profile exported and imported back.
import { describe, test, beforeEach, afterEach } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { isDeepStrictEqual } from "node:util";
import { fileURLToPath } from "node:url";
import { startDevhost } from "./support/devhost.mjs";
import { eachEngine, openPage } from "./support/engines.mjs";
import { openDevhostPage, closeDevhostPage } from "./support/devhostPage.mjs";
import { openProgramWindow } from "./support/window.mjs";
import { waitInPage, chooseFile, catchDownload, litColours } from "./support/pageActions.mjs";
import { leftShowing } from "./support/leftShowing.mjs";
import { explained, until } from "./support/waits.mjs";
import { frameBomb } from "../ui/player/decode/testing/frameBomb.mjs";

const logs = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../build/test-logs");

// The same journey in both browser engines against the devhost, and in the program's own
// window (its scheme, policy headers and message channel) over the same simulated keyboard.
eachEngine("first session with a WIN60 HE", (engine) =>
  journey(engine, async () => {
    const host = await startDevhost("win60he");
    try {
      const page = await openPage(engine, `${host.origin}/`);
      return { host, page, close: async () => (await page.close(), await host.stop()) };
    } catch (error) {
      await host.stop();
      throw error;
    }
  }),
);
describe("first session with a WIN60 HE [window]", () =>
  journey("window", async () => {
    const opened = await openProgramWindow(["win60he"]);
    return { host: opened.host, page: opened.page, close: opened.close };
  }),
);

// Each test starts with a devhost (or a program) of its own and a fresh page: a keyboard in its own
// lighting, nothing stored, whatever the test before it did or failed to finish.
function journey(engine, open) {
  let host;
  let page;
  let close;
  // After two frames, so that the picture shows what the page has just become.
  const shot = async (name) => {
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    await page.screenshot(path.join(logs, `journey-${engine}-${name}.png`));
  };
  const keyboard = async () => (await host.get("/sim")).find((sim) => sim.name === "win60he");

  const chooseEnglish = async () => {
    await waitInPage(page, '[data-testid="choose-en"]', { click: true });
    await waitInPage(page, '[data-testid="language-continue"]', { enabled: true, click: true });
    await waitInPage(page, '[data-testid="connect"]', { text: "^Connect keyboard$", enabled: true });
  };

  beforeEach(async () => {
    ({ host, page, close } = await open());
  });
  afterEach(async () => {
    const closing = close;
    host = page = close = undefined;
    await closing?.();
  });

  test("language, picker, connect through the chooser, built-in GIF, stop, solid colour, stop, disconnect", async () => {
    await waitInPage(page, '[data-testid="language-welcome"]');
    assert.equal(
      await page.evaluate(() => document.querySelector('[data-testid="language-continue"]').disabled),
      true,
    );
    await shot("1-language");
    await waitInPage(page, '[data-testid="choose-en"]', { click: true });
    await waitInPage(page, '[data-testid="language-continue"]', { enabled: true, click: true });
    await waitInPage(page, '[data-testid="connect"]', { text: "^Connect keyboard$", enabled: true });
    assert.equal(await page.evaluate(() => localStorage.getItem("qzv:corvessa:locale:v1")), "en");

    // The model picker opens under its trigger, right-aligned and inside the window, and closes on
    // Escape.
    const picker = await page.evaluate(async () => {
      const trigger = document.querySelector('[data-testid="preview-keyboard"]');
      trigger.focus();
      trigger.click();
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      const popup = document.querySelector('[data-testid="preview-keyboard-popup"]');
      const box = popup.getBoundingClientRect();
      const at = trigger.getBoundingClientRect();
      const result = {
        inBody: popup.parentElement === document.body,
        options: popup.querySelectorAll('[role="option"]').length,
        top: Math.round(box.top - at.bottom),
        right: Math.round(Math.min(at.right, innerWidth - 12) - box.right),
        width: Math.round(box.width),
      };
      trigger.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
      return result;
    });
    picker.closed = await until("the picker closes on Escape", () =>
      page.evaluate(() => document.querySelector('[data-testid="preview-keyboard-popup"]') === null),
    );
    assert.deepEqual(picker, { inBody: true, options: 13, top: 8, right: 0, width: 328, closed: true });

    assert.equal((await keyboard()).state, "own-lighting");
    const ownLighting = await host.get("/sim/win60he/leds");

    // One keyboard attached, and still the chooser asks.
    await waitInPage(page, '[data-testid="connect"]', { click: true });
    await waitInPage(page, '[data-testid="device-chooser"] button', { text: "2E3C:C365 · Device 1$" });
    await shot("2-chooser");
    await waitInPage(page, '[data-testid="device-chooser"] button', { text: "2E3C:C365 · Device 1$", click: true });
    await waitInPage(page, '[data-testid="disconnect"]', { enabled: true });
    assert.match(await waitInPage(page, '[data-testid="usb-status"]'), /USB connected/);
    assert.equal(
      await page.evaluate(() => document.querySelector('[data-testid="preview-keyboard"]').disabled),
      true,
      "the picker is locked while connected",
    );

    // The built-in colour-test GIF (one solid colour per frame, 500 ms each), chosen in the
    // built-in library and played: the keyboard shows its colours one after the other.
    await waitInPage(page, '[data-testid="gif-item"][data-filename="kiem-tra-mau.gif"]', { enabled: true, click: true });
    await waitInPage(page, '[data-testid="play"]', { enabled: true, timeout: 20_000 });
    await shot("3-gif-opened");
    await waitInPage(page, '[data-testid="play"]', { enabled: true, click: true });
    const seen = new Set();
    await until(
      "the keyboard shows the GIF's red, green and blue frames",
      async () => {
        const leds = await host.get("/sim/win60he/leds");
        const lit = litColours(leds);
        if (lit.size === 1) seen.add([...lit][0]);
        return ["#ff0000", "#00ff00", "#0000ff"].every((colour) => seen.has(colour));
      },
      15_000,
    );
    assert.equal((await keyboard()).state, "software-lighting");
    assert.match(await waitInPage(page, '[data-testid="usb-status"]'), /USB connected · Streaming lighting/);
    await shot("4-gif-playing");

    await waitInPage(page, '[data-testid="stop"]', { enabled: true, click: true });
    await until("the keyboard's own lighting is back", async () => (await keyboard()).state === "own-lighting");
    assert.deepEqual(await host.get("/sim/win60he/leds"), ownLighting);
    await shot("5-stopped");

    // A solid red on every LED, and stop again.
    await waitInPage(page, "button", { text: "^Red$", enabled: true, click: true });
    await until("the keyboard shows red", async () => {
      const leds = await host.get("/sim/win60he/leds");
      const lit = litColours(leds);
      return lit.size === 1 && lit.has("#ff0000") && leds.filter((colour) => colour === "#ff0000").length >= 61;
    });
    assert.equal((await keyboard()).state, "software-lighting");
    await shot("6-solid");
    await waitInPage(page, '[data-testid="stop"]', { enabled: true, click: true });
    await until("the keyboard's own lighting is back", async () => (await keyboard()).state === "own-lighting");
    assert.deepEqual(await host.get("/sim/win60he/leds"), ownLighting);

    await waitInPage(page, '[data-testid="disconnect"]', { enabled: true, click: true });
    await waitInPage(page, '[data-testid="connect"]', { text: "^Connect keyboard$", enabled: true });
    assert.match(await waitInPage(page, '[data-testid="usb-status"]'), /USB disconnected/);
    assert.equal((await keyboard()).state, "own-lighting");
    await shot("7-disconnected");

    assert.deepEqual(await page.policyViolations(), []);
    // Every packet was one the keyboard took.
    await host.noRefusals();
  });

  test("a personal GIF, a calibrated slot saved, the profile exported and imported back", async () => {
    const profileKey = "qzv:win60he-config:v1";
    const storedProfile = () => page.evaluate((key) => JSON.parse(localStorage.getItem(key)), profileKey);
    const ownLighting = await host.get("/sim/win60he/leds");
    const connect = async () => {
      await waitInPage(page, '[data-testid="connect"]', { text: "^Connect keyboard$", enabled: true, click: true });
      await waitInPage(page, '[data-testid="device-chooser"] button', { text: "2E3C:C365 · Device 1$", click: true });
      await waitInPage(page, '[data-testid="disconnect"]', { enabled: true });
    };
    const stop = async () => {
      await waitInPage(page, '[data-testid="stop"]', { enabled: true, click: true });
      await until("the keyboard's own lighting is back", async () => (await keyboard()).state === "own-lighting");
    };
    const workspace = (attribute) =>
      page.evaluate((name) => document.querySelector('[data-testid="workspace"]').getAttribute(name), attribute);
    // Esc (key 1, column 0) and 5 (key 19, column 5) and the slots the WIN60 HE gives them.
    const [ESC, FIVE, ESC_SLOT, FIVE_SLOT] = ["1", "19", 22, 27];
    await chooseEnglish();
    await connect();

    // A GIF from disk: the personal-import dialog asks for its name, proposes the file's own, and
    // "Save and use" keeps it in the personal library and opens it. The position test GIF gives
    // each of the 15 columns its own colour.
    await chooseFile(page, 'input[aria-label="Choose a GIF image from your computer"]', {
      source: "/keyboard-config/gifs/kiem-tra-vi-tri.gif",
      name: "Cột màu.gif",
      type: "image/gif",
    });
    await waitInPage(page, '[role="dialog"]', { text: "Import GIF into personal library" });
    assert.equal(await page.evaluate(() => document.getElementById("personal-gif-name").value), "Cột màu");
    await shot("8-personal-import");
    await waitInPage(page, 'button[type="submit"]', { text: "^Save and use$", enabled: true, click: true });
    await waitInPage(page, "[data-sonner-toast]", {
      text: "^Opened Cột màu\\.gif\\. Adjust the image before starting lighting\\.$",
    });
    await until("the personal GIF is open", async () => (await workspace("data-animation")) === "Cột màu.gif");
    await waitInPage(page, 'button[aria-label="Choose GIF Cột màu"][aria-pressed="true"]');
    assert.equal(await page.evaluate(() => document.querySelector('[role="dialog"]')), null, "the import dialog closed");
    // The personal library, below the built-in grid, with its new card selected.
    await page.evaluate(() =>
      document.querySelector('button[aria-label="Choose GIF Cột màu"]').scrollIntoView({ block: "center" }),
    );
    await shot("8b-personal-library");
    await page.evaluate(() => scrollTo(0, 0));
    await waitInPage(page, '[data-testid="play"]', { enabled: true, click: true });
    const columns = await until("the keyboard shows the personal GIF's columns", async () => {
      const leds = await host.get("/sim/win60he/leds");
      return litColours(leds).size >= 15 && leds[ESC_SLOT] !== "#000000" && leds[FIVE_SLOT] !== "#000000" ? leds : null;
    });
    assert.notEqual(columns[ESC_SLOT], columns[FIVE_SLOT]);
    assert.equal(await workspace("data-mode"), "gif");
    await shot("9-personal-playing");

    // Calibration: opening the dialog stops the GIF; Esc is selected first and lights its own slot;
    // five steps on and its slot becomes 5's, assigned (the two swap) and saved.
    await waitInPage(page, '[data-testid="check-leds"]', { enabled: true, click: true });
    await waitInPage(page, '[role="dialog"]', { text: "Check LED positions" });
    await until("the GIF stopped", async () => (await keyboard()).state === "own-lighting");
    const slotField = () => page.evaluate(() => document.querySelector('[role="dialog"] input[type="number"]').value);
    assert.equal(await slotField(), String(ESC_SLOT));
    await waitInPage(page, 'button[aria-label="Select key Esc"][aria-pressed="true"]');
    await waitInPage(page, '[role="dialog"] button', { text: "^Test LED slot$", enabled: true, click: true });
    const lightsOnly = (slot) => async () => {
      const leds = await host.get("/sim/win60he/leds");
      return leds[slot] === "#a0a0a0" && leds.every((colour, index) => index === slot || colour === "#000000");
    };
    await until(`LED slot ${ESC_SLOT} alone lights`, lightsOnly(ESC_SLOT));
    for (let step = 1; step <= FIVE_SLOT - ESC_SLOT; step++) {
      await waitInPage(page, '[role="dialog"] button', { text: "^Next slot$", enabled: true, click: true });
      await until(`the slot field reads ${ESC_SLOT + step}`, async () => (await slotField()) === String(ESC_SLOT + step));
    }
    // The slot test follows the field without a new start.
    await until(`LED slot ${FIVE_SLOT} alone lights`, lightsOnly(FIVE_SLOT));
    await waitInPage(page, '[role="status"]', { text: `^Lighting LED slot ${FIVE_SLOT}\\. All other slots are off\\.` });
    await waitInPage(page, '[role="dialog"] button', { text: "^Assign to key$", enabled: true, click: true });
    await waitInPage(page, "[data-sonner-toast]", {
      text: `^Assigned Esc to LED slot ${FIVE_SLOT}; swapped with 5\\. Save to apply\\.$`,
    });
    await shot("10-calibration");
    assert.equal((await storedProfile())?.mapping?.[ESC] ?? ESC_SLOT, ESC_SLOT, "nothing is stored before saving");
    await waitInPage(page, '[role="dialog"] button', { text: "^Save LED mapping$", click: true });
    await waitInPage(page, "[data-sonner-toast]", { text: "^LED mapping saved for GIFs\\.$" });
    await until("the dialog closed", async () => !(await page.evaluate(() => document.querySelector('[role="dialog"]'))));
    await until("the keyboard's own lighting is back", async () => (await keyboard()).state === "own-lighting");
    const calibrated = await storedProfile();
    assert.equal(calibrated.mapping[ESC], FIVE_SLOT);
    assert.equal(calibrated.mapping[FIVE], ESC_SLOT);

    // Played again, the GIF's column 0 now goes to slot 27 and column 5 to slot 22.
    const swapped = async () => {
      const leds = await host.get("/sim/win60he/leds");
      return leds[ESC_SLOT] === columns[FIVE_SLOT] && leds[FIVE_SLOT] === columns[ESC_SLOT];
    };
    await waitInPage(page, '[data-testid="play"]', { enabled: true, click: true });
    await until("the keyboard shows Esc's and 5's colours swapped", swapped);
    await shot("11-calibrated-playing");
    await stop();

    // Export: the profile with the saved table and the open GIF's working placement, as the model's
    // file. Then the factory table is saved, and the exported file imported brings the calibrated
    // one back.
    const exported = await catchDownload(page, "Export settings");
    assert.equal(exported.name, "win60he-config.json");
    assert.equal(exported.type, "application/json");
    const profile = JSON.parse(exported.text);
    assert.equal(exported.text, JSON.stringify(profile, null, 2));
    assert.deepEqual(profile.mapping, calibrated.mapping);
    // The stored GIF's own key: its name, its size (2441 bytes) and when it was added.
    assert.deepEqual(
      Object.keys(profile.placements).map((key) => key.replace(/:\d+$/, ":createdAt")),
      ["file:Cột màu.gif:2441:createdAt"],
    );
    await waitInPage(page, '[data-testid="check-leds"]', { enabled: true, click: true });
    await waitInPage(page, '[role="dialog"] button', { text: "^Default mapping$", click: true });
    await waitInPage(page, '[role="dialog"] button', { text: "^Save LED mapping$", click: true });
    await until("the factory table is stored", async () => (await storedProfile()).mapping[ESC] === ESC_SLOT);
    await until("the dialog closed", async () => !(await page.evaluate(() => document.querySelector('[role="dialog"]'))));

    await chooseFile(page, 'input[aria-label="Import keyboard settings"]', {
      text: exported.text,
      name: exported.name,
      type: "application/json",
    });
    await waitInPage(page, "[data-sonner-toast]", { text: "^LED settings imported\\.$" });
    await until("the imported table is stored", async () => (await storedProfile()).mapping[ESC] === FIVE_SLOT);
    assert.deepEqual(await storedProfile(), profile);
    await waitInPage(page, '[data-testid="play"]', { enabled: true, click: true });
    await until("the imported table drives the LEDs", swapped);
    await shot("12-profile-imported");
    await stop();
    assert.deepEqual(await host.get("/sim/win60he/leds"), ownLighting);

    await waitInPage(page, '[data-testid="disconnect"]', { enabled: true, click: true });
    await waitInPage(page, '[data-testid="connect"]', { text: "^Connect keyboard$", enabled: true });
    assert.deepEqual(await page.policyViolations(), []);
    // Every packet of the session was one the keyboard took.
    await host.noRefusals();
  });

  test("a GIF that takes seconds shows its progress while the page runs; a frame bomb is refused", async () => {
    const importGif = async (bytes, name) => {
      await chooseFile(page, 'input[aria-label="Choose a GIF image from your computer"]', { bytes, name, type: "image/gif" });
      await waitInPage(page, '[role="dialog"]', { text: "Import GIF into personal library" });
      await waitInPage(page, 'button[type="submit"]', { text: "^Save and use$", enabled: true, click: true });
    };
    await chooseEnglish();
    // Six frames of 4000 x 4000: seconds of decoding. The page polls its own button every 25 ms;
    // a decode holding the page's thread would let it see no value between the first and the end.
    await importGif(frameBomb(6), "Lâu.gif");
    await waitInPage(page, 'button[type="submit"]', { text: "^Decoding (1[0-9]|[2-9][0-9])%$", timeout: 30_000 });
    await shot("13-decoding-progress");
    await waitInPage(page, "[data-sonner-toast]", { text: "^Opened Lâu\\.gif\\.", timeout: 45_000 });

    await importGif(frameBomb(), "Bom.gif");
    await waitInPage(page, "[data-sonner-toast]", {
      text: "^The animation is too heavy to decode: its frame count times its frame size is over the limit\\.",
    });
    await waitInPage(page, "#personal-gif-import-error", { text: "^Could not import the GIF\\." });
    assert.deepEqual(await page.policyViolations(), []);
  });
}

// A reload while the keyboard streams: the new page's first call closes the session the old page
// left open, and that session's end gives the keyboard its own lighting back (the WIN60 HE its mode
// switch; the MAD60 HE and the HERO68 HE the colours and lighting read before the first play, which
// the old page's stop never wrote back), so that connecting again works at once and the next stop
// leaves the keyboard showing what it showed before the first play. In both engines against the
// devhost, and in the program's window, which reloads its page from its context menu.
const RELOADED = [
  { sim: "win60he", device: "2E3C:C365" },
  // A colour per key: a key that got back another key's colour, or a streamed one, shows.
  { sim: "mad60he", device: "373B:105D", ownColours: 17 },
  { sim: "hero68he", device: "372E:103E", ownColours: 23 },
];

eachEngine("a reload mid-stream", (engine) => {
  for (const family of RELOADED) {
    test(`${family.sim}: releases the keyboard, lets the new page connect again, and its stop gives the own lighting back`, () =>
      reloadMidStream(family, async () => {
        const opened = await openDevhostPage(engine, family.sim);
        return { ...opened, close: () => closeDevhostPage(opened) };
      }));
  }
});
describe("a reload mid-stream [window]", () => {
  for (const family of RELOADED.slice(1)) {
    test(`${family.sim}: the reloaded window's stop gives the own lighting back`, () =>
      reloadMidStream(family, () => openProgramWindow([family.sim])));
  }
});

async function reloadMidStream({ sim, device, ownColours }, open) {
  const { host, page, close } = await open();
  try {
    const keyboard = async () => (await host.get("/sim")).find((entry) => entry.name === sim);
    const leds = () => host.get(`/sim/${sim}/leds`);
    const showing = () => leftShowing(host, sim, page);
    const streamRed = async () => {
      await waitInPage(page, '[data-testid="connect"]', { text: "^Connect keyboard$", enabled: true, click: true });
      await waitInPage(page, '[data-testid="device-chooser"] button', { text: `${device} · Device 1$`, click: true });
      await explained(() => waitInPage(page, '[data-testid="disconnect"]', { enabled: true }), showing);
      await waitInPage(page, "button", { text: "^Red$", enabled: true, click: true });
      await until(
        "the keyboard shows red",
        async () => {
          const lit = litColours(await leds());
          return lit.size === 1 && lit.has("#ff0000");
        },
        10_000,
        showing,
      );
      assert.equal((await keyboard()).state, "software-lighting");
    };
    const ownLightingBack = (what) =>
      until(
        what,
        async () => (await keyboard()).state === "own-lighting" && isDeepStrictEqual(await leds(), ownLighting),
        10_000,
        async () => {
          const shown = await leds();
          const differing = shown.filter((colour, slot) => colour !== ownLighting[slot]).length;
          return `${differing} of ${shown.length} LEDs differ, ${await showing()}`;
        },
      );

    await waitInPage(page, '[data-testid="choose-en"]', { click: true });
    await waitInPage(page, '[data-testid="language-continue"]', { enabled: true, click: true });
    if (ownColours !== undefined) {
      assert.deepEqual(await host.post(`/sim/${sim}/option`, { name: "own-colours", value: ownColours }), { ok: null });
    }
    const ownLighting = await leds();
    assert.equal((await keyboard()).state, "own-lighting");

    await streamRed();
    await page.goto(await page.evaluate(() => location.href));
    await ownLightingBack("the keyboard has its own lighting back after the reload");
    await streamRed();
    await waitInPage(page, '[data-testid="stop"]', { enabled: true, click: true });
    await waitInPage(page, '[data-testid="usb-status"]', { text: "^USB connected$" });
    await ownLightingBack("the keyboard shows what it showed before the first play");
    assert.deepEqual(await page.policyViolations(), []);
    await host.noRefusals();
  } finally {
    await close();
  }
}
