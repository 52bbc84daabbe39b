// A GIF streamed to one simulated keyboard from the program's own window (build/corvessa-simulated
// under WebDriver, on Xvfb): open the window, connect the keyboard through the device chooser,
// open a picture, play it, switch the preview between its views or hide the window in the tray,
// and count the frames that reached the keyboard. Shared by the window streaming benches.
import { readFileSync, readdirSync } from "node:fs";
import { openProgramWindow } from "../../e2e/support/window.mjs";
import { chooseFile, until, waitInPage } from "../../e2e/support/pageActions.mjs";
import { stallsWhileShown } from "../../ui/testing/benchFigures.mjs";

export const TICK_MS = 50;

const RAINBOW = { file: "cau-vong.gif" };
const S75_ART = { file: "AULA_S75_PRO_18_Aurora_Borealis.gif" };
const F75_ART = { file: "AULA_F75_04_Fire_and_Ice_GIF_Light.gif" };

// One row per family: its simulated keyboard, how the device chooser lists it, a built-in GIF of
// its model (the Nova75's library has none: the S75 Pro's picture, opened from disk), and the
// report that completes a frame on its wire (report id first, as the keyboard's log writes it).
export const FAMILIES = [
  { sim: "win60he", chooser: "AULA WIN60 HE · 2E3C:C365", gif: RAINBOW, frameEnd: /^010f000007/ },
  { sim: "win60se", chooser: "AULA WIN60 SE · 38A6:291A", gif: RAINBOW, frameEnd: /^00..060600010404/ },
  { sim: "mad60he", chooser: "MADLIONS MAD60 HE · 373B:105D", gif: RAINBOW, frameEnd: /^000742040707/ },
  { sim: "hero68he", chooser: "AULA HERO68 HE · 372E:103E", gif: RAINBOW, frameEnd: /^09010000010000/ },
  { sim: "newstar", chooser: "MAD 60 V2 · 28E9:32BD", gif: RAINBOW, frameEnd: /^061da8000f/ },
  { sim: "s75pro", chooser: "AULA S75 Pro · 0C45:800A", gif: S75_ART, frameEnd: /^00040200*$/ },
  { sim: "nova75", chooser: "AULA-NOVA75 · 0C45:800A", gif: { ...S75_ART, fromDisk: true }, frameEnd: /^00040200*$/ },
  { sim: "f75", chooser: "AULA F75 · 258A:010C", gif: F75_ART, frameEnd: /^0608000001007a01/ },
  // The K1 waits 50 ms after each frame's write before the next may go: slower than the tick by
  // its protocol, it is held to that floor (the wait plus 1 ms for the report), not to the tick.
  { sim: "k1", chooser: "GravaStar Mercury K1 · 258A:0294", gif: RAINBOW, frameEnd: /^0608000001007a01/, floorMs: 51 },
];

export const familyNamed = (sim) => {
  const family = FAMILIES.find((row) => row.sim === sim);
  if (!family) throw new Error(`no family ${sim}; one of ${FAMILIES.map((row) => row.sim).join(", ")}`);
  return family;
};

const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, Math.max(0, ms)));

// The keyboard's frames so far: reports that complete a frame, as the host wrote them.
async function framesOnWire(host, name, frameEnd) {
  const log = await host.get(`/sim/${name}/log`);
  return log.filter((entry) => entry.kind !== "feature-get" && frameEnd.test(entry.hex)).length;
}

const readProc = (path) => {
  try {
    return readFileSync(`/proc/${path}`, "utf8");
  } catch {
    return "";
  }
};
// The fields of a stat file after the command's name: state is [0], the parent [1], utime [11],
// stime [12] (fields 3, 4, 14 and 15 of proc(5)).
const statFields = (path) => readProc(`${path}/stat`).replace(/^.*\) /, "").split(" ");
const ticksOf = (path) => {
  const fields = statFields(path);
  return Number(fields[11] ?? 0) + Number(fields[12] ?? 0);
};
const CLOCK_TICKS = 100;

// The program (its process id found from the /sim port it was given) and its WebKit children:
// the web process that runs the page, and the network process.
function programProcesses(port) {
  const all = readdirSync("/proc").filter((entry) => /^\d+$/.test(entry));
  const program = all.find((pid) => {
    const args = readProc(`${pid}/cmdline`).split("\0");
    return args[0]?.endsWith("corvessa-simulated") && args.includes("--sim-port") && args.includes(String(port));
  });
  if (!program) throw new Error(`no corvessa-simulated serving /sim on port ${port}`);
  const children = all.filter((pid) => statFields(pid)[1] === program);
  const named = (prefix) => children.filter((pid) => readProc(`${pid}/comm`).startsWith(prefix));
  return { program, web: named("WebKitWebProces"), network: named("WebKitNetworkPr") };
}

// Processor seconds used so far by each of the program's processes, and by each of their
// threads (by process and thread name).
function cpuSeconds(port) {
  const { program, web, network } = programProcesses(port);
  const groups = { program: [program], web, network };
  const processes = {};
  const threads = new Map();
  for (const [group, pids] of Object.entries(groups)) {
    processes[group] = pids.reduce((sum, pid) => sum + ticksOf(pid), 0) / CLOCK_TICKS;
    for (const pid of pids) {
      let tids = [];
      try {
        tids = readdirSync(`/proc/${pid}/task`);
      } catch {
        // Gone meanwhile.
      }
      for (const tid of tids) {
        const name = `${group} ${readProc(`${pid}/task/${tid}/comm`).trim()} ${tid}`;
        threads.set(name, ticksOf(`${pid}/task/${tid}`) / CLOCK_TICKS);
      }
    }
  }
  return { processes, threads, web: web.length, network: network.length };
}

// Cores used between two readings of `cpuSeconds`, `seconds` apart.
function coresBetween(before, after, seconds) {
  const processes = Object.fromEntries(
    Object.entries(after.processes).map(([group, used]) => [group, (used - (before.processes[group] ?? 0)) / seconds]),
  );
  const threads = [...after.threads]
    .map(([name, used]) => ({ name, cores: (used - (before.threads.get(name) ?? 0)) / seconds }))
    .sort((a, b) => b.cores - a.cores);
  return { processes, threads };
}

// Opens the window with the family's keyboard, connects it, opens its GIF and presses play. With
// `stallProbe`, a timer on the page's thread records its stalls; a bench that reads none goes
// without it, since its hundred firings a second would count in the page's processor use.
export async function openStreaming(family, { width = 1280, height = 800, stallProbe = false } = {}) {
  const window = await openProgramWindow([family.sim], { width, height, clock: "steady" });
  const { page, host } = window;
  const name = family.sim.split(":")[0];
  const port = Number(new URL(host.origin).port);
  try {
    // The page's main thread: every gap of 100 ms or more between 10 ms timer firings.
    if (stallProbe) {
      await page.evaluate(() => {
        globalThis.__stalls = [];
        let last = performance.now();
        setInterval(() => {
          const now = performance.now();
          if (now - last >= 100) globalThis.__stalls.push({ at: Math.round(last), ms: Math.round(now - last) });
          last = now;
        }, 10);
      });
    }
    await waitInPage(page, '[data-testid="choose-en"]', { click: true });
    await waitInPage(page, '[data-testid="language-continue"]', { enabled: true, click: true });
    await waitInPage(page, '[data-testid="connect"]', { text: "^Connect keyboard$", enabled: true, click: true });
    await waitInPage(page, '[data-testid="device-chooser"] button', { text: `^${escape(family.chooser)} · Device 1$`, click: true });
    await waitInPage(page, '[data-testid="disconnect"]', { enabled: true, timeout: 20_000 });
    if (family.gif.fromDisk) {
      await chooseFile(page, 'input[aria-label="Choose a GIF image from your computer"]', {
        source: `/keyboard-config/gifs/${family.gif.file}`,
        name: family.gif.file,
        type: "image/gif",
      });
      await waitInPage(page, "button", { text: "^Save and use$", enabled: true, click: true });
    } else {
      await waitInPage(page, `[data-testid="gif-item"][data-filename="${family.gif.file}"]`, { enabled: true, click: true });
    }
    await waitInPage(page, '[data-testid="play"]', { enabled: true, timeout: 30_000 });
    await page.evaluate(() => (globalThis.__playAt = performance.now()));
    await waitInPage(page, '[data-testid="play"]', { enabled: true, click: true });
    const before = await framesOnWire(host, name, family.frameEnd);
    await until("the keyboard receives the GIF", async () => (await framesOnWire(host, name, family.frameEnd)) > before + 2, 20_000);
  } catch (error) {
    await window.close();
    throw error;
  }

  return {
    page,
    close: () => window.close(),
    // The frames the keyboard has taken so far.
    framesOnWire: () => framesOnWire(host, name, family.frameEnd),
    // Fails when the keyboard refused any packet of the run.
    noRefusals: () => host.noRefusals(),
    // The preview in the image view (true) or the per-key view (false).
    async setImageView(imageView) {
      await page.evaluate((imageView) => {
        const box = [...document.querySelectorAll("label")].find((label) => /Per-key colou?rs?/i.test(label.textContent ?? ""));
        const input = box?.querySelector("input") ?? document.getElementById(box?.htmlFor ?? "");
        if (!input) throw new Error("no per-key view switch");
        if (input.checked === imageView) input.click();
      }, imageView);
    },
    // What the header says of the connection, and the error toasts shown.
    status: () =>
      page.evaluate(() => ({
        usb: document.querySelector('[data-testid="usb-status"]')?.textContent ?? "",
        toasts: [...document.querySelectorAll("[data-sonner-toast]")].map((toast) => toast.textContent ?? ""),
      })),
    // The main thread's stalls from the press on play until the window was hidden (a hidden page's
    // timers fire once a second), in ms from the press.
    stalls: async () => {
      if (!stallProbe) throw new Error("no stall probe: open the stream with { stallProbe: true }");
      const { stalls, playAt, hiddenAt } = await page.evaluate(() => ({
        stalls: globalThis.__stalls,
        playAt: globalThis.__playAt,
        hiddenAt: globalThis.__hiddenAt,
      }));
      return stallsWhileShown(stalls, playAt, hiddenAt ?? undefined);
    },
    // Hides the window in the notification area, as the close dialog's "keep running" does.
    async hide() {
      await page.evaluate(() => {
        globalThis.__hiddenAt = performance.now();
        return window.__CORVESSA_TRANSPORT__.invoke("desktop_hide", {});
      });
      // The shell's "desktop-visibility" event reaches the page shortly after.
      await sleep(500);
    },
    // Frames per tick and processor cores used over `ms`: `cores` by the program and its web
    // process together, and by each process and thread.
    async measure(ms) {
      const frames = await framesOnWire(host, name, family.frameEnd);
      const cpu = cpuSeconds(port);
      const started = Date.now();
      await sleep(ms);
      const elapsed = Date.now() - started;
      const cpuAfter = cpuSeconds(port);
      const framesAfter = await framesOnWire(host, name, family.frameEnd);
      const { processes, threads } = coresBetween(cpu, cpuAfter, elapsed / 1000);
      return {
        ticks: elapsed / TICK_MS,
        frames: framesAfter - frames,
        perTick: (framesAfter - frames) / (elapsed / TICK_MS),
        // Milliseconds a delivered frame took, for the families held to their floor.
        msPerFrame: elapsed / Math.max(1, framesAfter - frames),
        cores: processes.program + processes.web,
        processes,
        threads,
        webProcesses: cpuAfter.web,
      };
    },
  };
}
