// The program in a real window (its build over simulated keyboards, driven through standard
// input and reporting on standard output): Xvfb with a private D-Bus session, the page
// from the embedded assets, commands through the real channel, close-to-tray,
// a second launch, hide, exit, the tray as its host drives it over D-Bus with the
// quit through the interface's exit procedure or, when the page hangs, the core's
// watchdog, and the limits of the page's channel.
import { test, before } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { connect } from "node:net";
import { mkdirSync, existsSync, readdirSync, readFileSync, copyFileSync, statSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { virtualDisplay } from "./support/display.mjs";
import { startReleases } from "./support/releases.mjs";
import { freeTestPort, releaseTestPort } from "./support/ports.mjs";
import { until, within } from "./support/waits.mjs";
import { privateHome } from "./support/window.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const program = path.join(root, "build/corvessa-simulated");
const closeTool = path.join(root, "build/x11-close");
const screenshot = path.join(root, "build/test-logs/desktop-window.png");
const indicator = "/org/ayatana/NotificationItem/app_corvessa_desktop";

// Every test runs its program in a private home of its own (runtime folder with the instance's
// socket, data, configuration, cache), so that nothing a test before it left (a chosen language,
// a start-at-login entry, a program still ending) reaches it.
let display;

before(async () => {
  display = await virtualDisplay();
});

// The environment of the programs started in `home` (a privateHome).
function environment(home) {
  return {
    ...process.env,
    DISPLAY: display,
    ...home.env,
    CORVESSA_REPORT_STDOUT: "1",
    // The web process sandbox needs user namespaces that a CI container may not give.
    WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: "1",
    WEBKIT_DISABLE_COMPOSITING_MODE: "1",
    NO_AT_BRIDGE: "1",
  };
}

// How long a program may take to end once it has been told to; past this it has hung.
const END_LIMIT_MS = 30_000;

// The processes of the process group `group` that have not ended (zombies left out).
function groupMembers(group) {
  const members = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const [state, , pgrp] = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (Number(pgrp) === group && state !== "Z") members.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return members;
}

// One running program in `home` with its output lines.
function launch(home, { binary = program, args = [], env = {} } = {}) {
  // Its own process group, so that ending the test ends the program behind dbus-run-session.
  // The first line names the private bus, for the tray's host side.
  const child = spawn("dbus-run-session", ["--", "sh", "-c", 'echo "bus $DBUS_SESSION_BUS_ADDRESS"; exec "$0" "$@"', binary, ...args], {
    env: { ...environment(home), ...env },
    stdio: ["pipe", "pipe", "pipe"],
    detached: true,
  });
  const lines = [];
  const waiters = new Set();
  let buffer = "";
  child.stdout.on("data", (chunk) => {
    buffer += chunk;
    let end;
    while ((end = buffer.indexOf("\n")) >= 0) {
      lines.push(buffer.slice(0, end));
      buffer = buffer.slice(end + 1);
      for (const waiter of [...waiters]) waiter();
    }
  });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) => child.once("exit", (code) => resolve(code)));
  return {
    child,
    lines,
    // Resolves with the exit code once the program has ended of itself.
    ended: () => within(exited, END_LIMIT_MS, "the program's end"),
    stderr: () => stderr,
    // Ends the program and everything it started, and waits until they are gone, so that nothing
    // of it is left for the next test (its window on the display, its web processes).
    async end() {
      try {
        process.kill(-child.pid, "SIGKILL");
      } catch {
        // already gone
      }
      await within(exited, END_LIMIT_MS, "the program's end after SIGKILL");
      await until("every process of the program has ended", () => groupMembers(child.pid).length === 0, END_LIMIT_MS);
    },
    // The program's own process (behind dbus-run-session and its shell).
    pid() {
      const found = descendants(child.pid).find((process) => process.name === path.basename(binary).slice(0, 15));
      assert.ok(found, `no ${binary} among ${JSON.stringify(descendants(child.pid))}`);
      return found.pid;
    },
    send(line) {
      child.stdin.write(`${line}\n`);
    },
    // Runs an async function body in the page (one line) and gives back the string it returns.
    async script(body) {
      const before = lines.length;
      child.stdin.write(`script ${body.replace(/\s*\n\s*/g, " ")}\n`);
      const line = await this.waitForLine((l, i) => i >= before && l.startsWith("script "));
      return line.slice("script ".length);
    },
    // A method call on the bus, as the tray's host makes it; the reply in GVariant text.
    dbus(dest, objectPath, method, ...args) {
      const bus = lines.find((l) => l.startsWith("bus "))?.slice(4);
      return execFileSync("gdbus", ["call", "--address", bus, "--dest", dest, "--object-path", objectPath,
        "--method", method, "--", ...args]).toString();
    },
    waitForLine(test, timeout = 20_000) {
      return new Promise((resolve, reject) => {
        const check = () => {
          const found = lines.find(test);
          if (found === undefined) return;
          waiters.delete(check);
          clearTimeout(timer);
          resolve(found);
        };
        const timer = setTimeout(() => {
          waiters.delete(check);
          reject(new Error(`no such line in ${JSON.stringify(lines)}; stderr: ${stderr.slice(-2000)}`));
        }, timeout);
        waiters.add(check);
        check();
      });
    },
  };
}

function socketFile(home) {
  return path.join(home.home, "runtime/app.corvessa.desktop.sock");
}

// The window titled Corvessa of this test's program.
function windowId(home, app) {
  return execFileSync("xdotool", ["search", "--onlyvisible", "--pid", String(app.pid()), "--name", "^Corvessa$"], {
    env: environment(home),
  })
    .toString()
    .trim()
    .split("\n")[0];
}

test("the window shows the interface and answers through the real channel", async () => {
  const home = privateHome();
  const app = launch(home);
  let second;
  try {
    // The page loaded from the embedded assets made a command round trip.
    assert.equal(await app.waitForLine((line) => line.startsWith("command hid_list ")), 'command hid_list {"ok":[]}');
    const id = windowId(home, app);
    assert.ok(id, "a window titled Corvessa");
    const geometry = execFileSync("xdotool", ["getwindowgeometry", id], { env: environment(home) }).toString();
    assert.match(geometry, /Geometry: 1280x900/);

    app.send('app:version {}');
    assert.equal(await app.waitForLine((l) => l.startsWith("command app:version ")), 'command app:version {"ok":"0.1.8"}');
    // Without an update feed updates are not configured, and there is nothing to download or install.
    app.send("updater:check {}");
    assert.equal(await app.waitForLine((l) => l.startsWith("command updater:check ")),
      'command updater:check {"ok":{"configured":false}}');
    app.send("updater:download {}");
    assert.equal(await app.waitForLine((l) => l.startsWith("command updater:download ")),
      'command updater:download {"err":"updater:download is not available"}');
    app.send('hid_close {}');
    assert.match(await app.waitForLine((l) => l.startsWith("command hid_close ")), /invalid args `session`/);

    // A peer on the single-instance socket that sends a byte every 1.5 s holds up neither
    // the page's calls nor a real second launch, and is dropped after 2 s.
    assert.ok(existsSync(socketFile(home)));
    const slow = connect(socketFile(home));
    slow.on("error", () => {});
    const slowClosed = new Promise((resolve) => slow.once("close", resolve));
    const slowStarted = Date.now();
    slow.write("{");
    const drip = setInterval(() => slow.writable && slow.write(" "), 1500);
    try {
      const asked = Date.now();
      const before = app.lines.length;
      app.send("app:version {}");
      await app.waitForLine((l, i) => i >= before && l === 'command app:version {"ok":"0.1.8"}');
      assert.ok(Date.now() - asked < 1000, `answered after ${Date.now() - asked} ms`);
      second = launch(home);
      assert.equal(await second.ended(), 0);
      await app.waitForLine((line) => line === "event desktop-visibility true");
      await slowClosed;
      const held = Date.now() - slowStarted;
      assert.ok(held >= 1900 && held < 4000, `dropped after ${held} ms`);
    } finally {
      clearInterval(drip);
      slow.destroy();
    }
    // The picture shows the first screen a person sees, once it has replaced the placeholder.
    await waitForMountedInterface(home, id);
    mkdirSync(path.dirname(screenshot), { recursive: true });
    execFileSync("import", ["-window", id, screenshot], { env: environment(home) });

    // Closing the window keeps the program and asks the interface.
    execFileSync(closeTool, [id], { env: environment(home) });
    await app.waitForLine((line) => line === "event desktop-close null");
    assert.equal(app.child.exitCode, null);
    assert.equal(windowId(home, app), id);

    app.send("desktop_hide {}");
    await app.waitForLine((line) => line === "event desktop-visibility false");
    assert.equal(await app.waitForLine((l) => l.startsWith("command desktop_hide ")), 'command desktop_hide {"ok":null}');

    // Start at login, through the page.
    app.send("autostart:enable {}");
    await app.waitForLine((l) => l === 'command autostart:enable {"ok":null}');
    app.send("autostart:is_enabled {}");
    await app.waitForLine((l) => l === 'command autostart:is_enabled {"ok":true}');
    assert.ok(existsSync(path.join(home.home, "config/autostart/Corvessa.desktop")));
    app.send("autostart:disable {}");
    await app.waitForLine((l) => l === 'command autostart:disable {"ok":null}');

    const started = Date.now();
    app.send("desktop_exit {}");
    assert.equal(await app.ended(), 0);
    assert.ok(Date.now() - started < 3000);
    // The process ends without running destructors; its socket is still removed.
    assert.equal(existsSync(socketFile(home)), false);
  } finally {
    await second?.end();
    await app.end();
    home.remove();
  }
});

// Every process the program started, found through /proc from the launched process.
function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      const parent = Number(fields[1]);
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push({ pid: Number(entry), name });
    } catch {
      // gone meanwhile
    }
  }
  const found = [];
  const walk = (parent) => {
    for (const child of children.get(parent) ?? []) {
      found.push(child);
      walk(child.pid);
    }
  };
  walk(pid);
  return found;
}

// React mounts the interface after the page's load event; a tray quit before then only has the
// core's watchdog. The first screen's card covers this point of the window, the start-up
// placeholder leaves it the page colour.
async function waitForMountedInterface(home, id) {
  let pixel = "";
  await until(
    "the interface's mounting",
    () => {
      pixel = execFileSync("import", ["-window", id, "-crop", "1x1+640+300", "-depth", "8", "txt:-"], {
        env: environment(home),
      }).toString();
      return !/#111113/i.test(pixel);
    },
    15_000,
    async () => `the window's pixel: ${pixel}`,
  );
}

// Where the tray's host finds the program: the bus name that serves the indicator.
function indicatorName(app) {
  const names = app.dbus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames");
  for (const [name] of names.matchAll(/:1\.\d+/g)) {
    try {
      app.dbus(name, indicator, "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Id");
      return name;
    } catch {
      // not this one
    }
  }
  throw new Error(`no indicator among ${names}`);
}

test("the tray's quit ends the program through the interface's exit procedure", async () => {
  const home = privateHome();
  const app = launch(home);
  try {
    await app.waitForLine((line) => line.startsWith("command hid_list "));
    await waitForMountedInterface(home, windowId(home, app));
    const name = indicatorName(app);
    const layout = app.dbus(name, `${indicator}/Menu`, "com.canonical.dbusmenu.GetLayout", "0", "-1", "[]");
    const quit = [...layout.matchAll(/\((\d+), \{[^}]*'label': <'([^']*)'>/g)].find(([, , label]) => label === "Thoát / Quit");
    assert.ok(quit, layout);
    const started = Date.now();
    app.dbus(name, `${indicator}/Menu`, "com.canonical.dbusmenu.Event", quit[1], "clicked", "<0>", "0");
    await app.waitForLine((line) => line === "event desktop-quit null");
    // On the language screen nothing holds a keyboard: the interface calls "desktop_exit" at once,
    // long before the core's watchdog.
    assert.equal(await app.ended(), 0);
    const waited = Date.now() - started;
    assert.ok(waited < 4000, `ended after ${waited} ms`);
  } finally {
    await app.end();
    home.remove();
  }
});

test("the tray, as its host drives it: the menu, the middle click, and quit after 8 s from a hung page", async () => {
  const home = privateHome();
  const app = launch(home);
  let page = [];
  try {
    await app.waitForLine((line) => line.startsWith("command hid_list "));
    const name = indicatorName(app);
    const layout = app.dbus(name, `${indicator}/Menu`, "com.canonical.dbusmenu.GetLayout", "0", "-1", "[]");
    const items = [...layout.matchAll(/\((\d+), \{[^}]*'label': <'([^']*)'>/g)].map(([, id, label]) => ({ id, label }));
    assert.deepEqual(items.map((item) => item.label), ["Mở ứng dụng / Open", "Thoát / Quit"]);

    // The middle click on the icon (the indicator's secondary activation) shows the window.
    app.send("desktop_hide {}");
    await app.waitForLine((line) => line === "event desktop-visibility false");
    let shown = app.lines.length;
    app.dbus(name, indicator, "org.kde.StatusNotifierItem.SecondaryActivate", "0", "0");
    await app.waitForLine((line, index) => index >= shown && line === "event desktop-visibility true");

    shown = app.lines.length;
    app.dbus(name, `${indicator}/Menu`, "com.canonical.dbusmenu.Event", items[0].id, "clicked", "<0>", "0");
    await app.waitForLine((line, index) => index >= shown && line === "event desktop-visibility true");

    // "quit" asks the interface; a page that hangs (its web process stopped) never answers, so the
    // core's watchdog ends the program.
    page = descendants(app.child.pid).filter((process) => process.name.startsWith("WebKitWebProces"));
    assert.equal(page.length, 1, `one web process among ${JSON.stringify(descendants(app.child.pid))}`);
    process.kill(page[0].pid, "SIGSTOP");
    const started = Date.now();
    app.dbus(name, `${indicator}/Menu`, "com.canonical.dbusmenu.Event", items[1].id, "clicked", "<0>", "0");
    await app.waitForLine((line) => line === "event desktop-quit null");
    assert.equal(await app.ended(), 0);
    const waited = Date.now() - started;
    assert.ok(waited >= 7900 && waited < 12_000, `ended after ${waited} ms`);
    assert.equal(existsSync(socketFile(home)), false);
  } finally {
    for (const { pid } of page) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {
        // already gone
      }
    }
    await app.end();
    home.remove();
  }
});

// Posts straight to the shell's message handler, as any script in the page could.
const post = (message) => `
  try { return String(await window.webkit.messageHandlers.corvessa.postMessage(${message})); }
  catch (error) { return "threw " + error; }`;

test("the page's channel: over-sized and deep calls are refused, and no frame but the main one loads", async () => {
  const home = privateHome();
  const app = launch(home);
  const foreign = createServer((request, response) => {
    foreign.requests += 1;
    response.setHeader("Content-Type", "text/html");
    response.end("<script>webkit.messageHandlers.corvessa.postMessage({cmd: 'desktop_hide', args: {}})</script>");
  });
  foreign.requests = 0;
  try {
    await app.waitForLine((line) => line.startsWith("command hid_list "));
    const huge = `{cmd: "hid_write", args: {session: 1, reportId: 0, data: new Array(2000000).fill(0)}}`;
    assert.equal(await app.script(post(huge)), '{"err":"call too large"}');
    assert.equal(await app.script(post(`JSON.stringify(${huge})`)), '{"err":"call too large"}');
    // Just under the limit the call reaches the command, which refuses the unknown session.
    const under = `{cmd: "hid_write", args: {session: 1, reportId: 0, data: new Array(30000).fill(0)}}`;
    assert.equal(await app.script(post(under)), '{"err":"HID_INVALID_REPORT"}');
    const deep = `{cmd: "hid_list", args: {x: JSON.parse("[".repeat(40) + "]".repeat(40))}}`;
    assert.equal(await app.script(post(deep)), '{"err":"call nested too deeply"}');

    // A frame of our own origin gets no document, and one of another origin is never fetched.
    // Nothing comes to tell that a load did not happen: each frame is given two seconds, in
    // which a load that the program let through would have begun.
    await new Promise((resolve) => foreign.listen(0, "127.0.0.1", resolve));
    const frame = (source) => `
      const frame = document.createElement("iframe");
      frame.src = ${JSON.stringify(source)};
      document.body.appendChild(frame);
      await new Promise((resolve) => setTimeout(resolve, 2000));
      let address;
      try { address = frame.contentWindow.location.href; } catch (error) { address = "unreadable"; }
      frame.remove();
      return address;`;
    assert.equal(await app.script(frame("corvessa://app/index.html")), "about:blank");
    await app.script(frame(`http://127.0.0.1:${foreign.address().port}/`));
    assert.equal(foreign.requests, 0);
    assert.ok(!app.lines.includes("event desktop-visibility false"));
  } finally {
    await app.end();
    foreign.close();
    home.remove();
  }
});

// Makes a file the way the interface exports a profile: a blob behind a link with `download`,
// clicked, its address revoked a second later (the page then notes the name as revoked).
const exportLink = (name, text) => `
  const url = URL.createObjectURL(new Blob([${JSON.stringify(text)}], { type: "application/json" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = ${JSON.stringify(name)};
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => {
    URL.revokeObjectURL(url);
    (globalThis.__revokedLinks ??= []).push(${JSON.stringify(name)});
  }, 1000);
  return "clicked";`;

test("downloads: saved through the save dialog with the suggested name, cancel saves nothing, and the page stays", async () => {
  const home = privateHome();
  const app = launch(home);
  const saved = path.join(home.home, "saved");
  mkdirSync(saved, { recursive: true });
  const answer = async (dialogLine, reply) => {
    const before = app.lines.length;
    await app.waitForLine((l) => l === `download dialog ${dialogLine}`);
    app.send(`save ${reply}`);
    return app.waitForLine((l, i) => i >= before && /^download (saved|cancelled|failed)/.test(l));
  };
  try {
    await app.waitForLine((line) => line.startsWith("command hid_list "));
    const text = JSON.stringify({ version: 1, mapping: [3, 1, 2], note: "bàn phím" }, null, 2);

    // An export: the dialog offers the link's name; answered after the page has revoked its address.
    assert.equal(await app.script(exportLink("win60-he-config.json", text)), "clicked");
    await app.waitForLine((l) => l === "download dialog win60-he-config.json");
    execFileSync("import", ["-window", "root", path.join(root, "build/test-logs/desktop-save-dialog.png")],
      { env: environment(home) });
    await until("the page has revoked the link's address", async () =>
      JSON.parse(await app.script('return JSON.stringify(globalThis.__revokedLinks ?? []);')).includes("win60-he-config.json"),
    );
    const target = path.join(saved, "profile.json");
    app.send(`save ${target}`);
    assert.equal(await app.waitForLine((l) => /^download (saved|cancelled|failed)/.test(l)), `download saved ${target}`);
    assert.equal(readFileSync(target, "utf8"), text);

    // Cancelled: nothing is written.
    const cancelled = path.join(saved, "cancelled.json");
    assert.equal(await app.script(exportLink("other-config.json", text)), "clicked");
    assert.equal(await answer("other-config.json", "cancel"), "download cancelled");
    assert.equal(existsSync(cancelled), false);

    // A file of ours without `download`, by a link and by the page's own navigation, and a
    // blob the page navigates to: each is saved, and the page stays where it is.
    const gif = readFileSync(path.join(root, "public/keyboard-config/demo_color_test.gif"));
    const ways = [
      ["link", `const a = document.createElement("a"); a.href = "/keyboard-config/demo_color_test.gif";
        document.body.append(a); a.click(); a.remove(); return "clicked";`, "demo_color_test.gif", gif],
      ["location", `location.href = "/keyboard-config/demo_color_test.gif"; return "clicked";`, "demo_color_test.gif", gif],
      ["blob", `location.href = URL.createObjectURL(new Blob(["<p>x</p>"], { type: "text/html" })); return "clicked";`,
        null, Buffer.from("<p>x</p>")],
    ];
    for (const [way, body, name, bytes] of ways) {
      const file = path.join(saved, `${way}.bin`);
      const before = app.lines.length;
      assert.equal(await app.script(body), "clicked", way);
      const dialog = await app.waitForLine((l, i) => i >= before && l.startsWith("download dialog "));
      if (name) assert.equal(dialog, `download dialog ${name}`, way);
      // A download of the page's blob is answered a moment later, as a person would: an answer
      // within the same instant as the dialog has been seen to leave WebKit's blob load waiting.
      if (way === "blob") await new Promise((resolve) => setTimeout(resolve, 1500));
      app.send(`save ${file}`);
      assert.equal(await app.waitForLine((l, i) => i >= before && /^download (saved|cancelled|failed)/.test(l)),
        `download saved ${file}`, way);
      assert.deepEqual(readFileSync(file), bytes, way);
      assert.equal(await app.script("return location.href;"), "corvessa://app/index.html", way);
    }
    // The page still answers through its channel.
    const before = app.lines.length;
    app.send("app:version {}");
    await app.waitForLine((l, i) => i >= before && l === 'command app:version {"ok":"0.1.8"}');
  } finally {
    await app.end();
    home.remove();
  }
});

// Whether a file under `folder` holds `text` (in UTF-8 or UTF-16), as a database the engine writes
// there does once it has stored it.
function holdsText(folder, text) {
  const needles = [Buffer.from(text, "utf8"), Buffer.from(text, "utf16le")];
  const files = readdirSync(folder, { recursive: true, withFileTypes: true }).filter((entry) => entry.isFile());
  return files.some((entry) => {
    try {
      const bytes = readFileSync(path.join(entry.parentPath ?? entry.path, entry.name));
      return needles.some((needle) => bytes.includes(needle));
    } catch {
      return false;
    }
  });
}

test("a language chosen on the first screen and IndexedDB on our scheme outlast a restart", async () => {
  // The language is chosen on the first screen, as a person does.
  const store = `
    const find = async (selector, ready = () => true) => {
      for (let waited = 0; waited < 10000; waited += 50) {
        const element = document.querySelector(selector);
        if (element && ready(element)) return element;
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      throw new Error("missing " + selector);
    };
    (await find('[data-testid="choose-en"]')).click();
    (await find('[data-testid="language-continue"]', (button) => !button.disabled)).click();
    for (let waited = 0; document.querySelector('[data-testid="language-welcome"]'); waited += 50) {
      if (waited >= 10000) throw new Error("the language screen stayed");
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    const db = await new Promise((resolve, reject) => {
      const request = indexedDB.open("corvessa-restart-check", 1);
      request.onupgradeneeded = () => request.result.createObjectStore("records", { keyPath: "id" });
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    await new Promise((resolve, reject) => {
      const tx = db.transaction("records", "readwrite");
      tx.objectStore("records").put({ id: 1, bytes: new Uint8Array([71, 73, 70]), title: "Lửa và băng" });
      tx.oncomplete = resolve;
      tx.onerror = () => reject(tx.error);
    });
    db.close();
    return "stored";`;
  const read = `
    const locale = localStorage.getItem("qzv:corvessa:locale:v1");
    const db = await new Promise((resolve, reject) => {
      const request = indexedDB.open("corvessa-restart-check", 1);
      request.onupgradeneeded = () => request.result.createObjectStore("records", { keyPath: "id" });
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    const record = await new Promise((resolve, reject) => {
      const request = db.transaction("records").objectStore("records").get(1);
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    db.close();
    return JSON.stringify({ locale, bytes: record ? [...record.bytes] : null, title: record?.title ?? null });`;

  const home = privateHome();
  try {
    const first = launch(home);
    try {
      await first.waitForLine((line) => line.startsWith("command hid_list "));
      assert.equal(await first.script(read), JSON.stringify({ locale: null, bytes: null, title: null }));
      assert.equal(await first.script(store), "stored");
      // WebKit writes local storage to disk in batches, and the program's quit does not wait for
      // the next one: the quit waits until the choice is in the engine's files.
      await until("the chosen language is on disk", () => holdsText(home.env.XDG_DATA_HOME, "qzv:corvessa:locale:v1"), 15_000);
      first.send("desktop_exit {}");
      assert.equal(await first.ended(), 0);
    } finally {
      await first.end();
    }
    const second = launch(home);
    try {
      await second.waitForLine((line) => line.startsWith("command hid_list "));
      assert.equal(await second.script(read), JSON.stringify({ locale: "en", bytes: [71, 73, 70], title: "Lửa và băng" }));
      // The chosen language holds: the interface opens on the main screen, not the language screen.
      const screen = `
        for (let waited = 0; waited < 10000 && !document.querySelector("#root main, #root header"); waited += 50) {
          await new Promise((resolve) => setTimeout(resolve, 50));
        }
        return document.querySelector('[data-testid="language-welcome"]') ? "language screen" : document.documentElement.lang;`;
      assert.equal(await second.script(screen), "en");
    } finally {
      await second.end();
    }
  } finally {
    home.remove();
  }
});

test("an update installs the verified program in place of this one and restarts into it, the instance released first", async () => {
  // A copy of the program in a folder of the user's, which the update replaces.
  const home = privateHome();
  const folder = path.join(home.home, "bin");
  mkdirSync(folder, { recursive: true });
  const installed = path.join(folder, "corvessa-simulated");
  copyFileSync(program, installed);
  // The new program notes how it was started and whether the old one's socket was still there.
  const marker = path.join(home.home, "restarted");
  const newProgram =
    "#!/bin/sh\n" +
    `if [ -e "${socketFile(home)}" ]; then held=held; else held=released; fi\n` +
    `echo "$held $*" > "${marker}"\n`;
  let releases;
  let app;
  try {
    releases = await startReleases({ version: "0.2.0", notes: "Notes", program: newProgram });
    app = launch(home, { binary: installed, args: releases.devhostArgs });
    await app.waitForLine((line) => line.startsWith("command hid_list "));
    app.send("updater:check {}");
    assert.match(await app.waitForLine((line) => line.startsWith("command updater:check ")), /"version":"0\.2\.0"/);
    app.send("updater:download {}");
    assert.equal(await app.waitForLine((line) => line.startsWith("command updater:download ")), 'command updater:download {"ok":null}');
    app.send('updater:install {"restartAfterInstall":true}');
    // The process becomes the new program, which ends once it has written its note.
    assert.equal(await app.ended(), 0);
    assert.equal(readFileSync(installed, "utf8"), newProgram);
    assert.equal(statSync(installed).mode & 0o777, 0o755);
    assert.equal(readFileSync(marker, "utf8"), `released ${releases.devhostArgs.join(" ")}\n`);
    assert.deepEqual(readdirSync(folder), ["corvessa-simulated"], "no temporary file left beside it");
  } finally {
    await app?.end();
    await releases?.close();
    home.remove();
  }
});

// Runs in the page (one line, so no comments inside): the language, the chooser's first entry,
// then a solid red.
const streamRed = `
  const wait = async (selector, text) => {
    for (let waited = 0; waited < 15000; waited += 25) {
      const found = [...document.querySelectorAll(selector)].find((e) => (!text || new RegExp(text).test(e.textContent)) && !e.disabled);
      if (found) return found;
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
    throw new Error(selector + " did not appear");
  };
  (await wait('[data-testid="choose-en"]')).click();
  (await wait('[data-testid="language-continue"]')).click();
  (await wait('[data-testid="connect"]')).click();
  (await wait('[data-testid="device-chooser"] button')).click();
  await wait('[data-testid="disconnect"]');
  (await wait("button", "^Red$")).click();
  return "red";`;

// Until the keyboard behind the program's "/sim" routes on `port` streams.
const streaming = (port) =>
  until("the keyboard's streaming", async () => (await (await fetch(`http://127.0.0.1:${port}/sim`)).json())[0].state === "software-lighting");

test("a quit from a hung page still gives a streaming keyboard its own lighting back", async () => {
  const home = privateHome();
  const report = path.join(home.home, "exit-report");
  // A New Star takes its own lighting back only on its release packets.
  const port = await freeTestPort();
  const app = launch(home, { args: ["--sim", "newstar", "--sim-port", String(port)], env: { CORVESSA_SIM_EXIT_REPORT: report } });
  let page = [];
  try {
    await app.waitForLine((line) => line.startsWith("command hid_list "));
    assert.equal(await app.script(streamRed), "red");
    await streaming(port);
    page = descendants(app.child.pid).filter((process) => process.name.startsWith("WebKitWebProces"));
    assert.equal(page.length, 1);
    process.kill(page[0].pid, "SIGSTOP");
    const name = indicatorName(app);
    const layout = app.dbus(name, `${indicator}/Menu`, "com.canonical.dbusmenu.GetLayout", "0", "-1", "[]");
    const quit = [...layout.matchAll(/\((\d+), \{[^}]*'label': <'([^']*)'>/g)].find(([, , label]) => label === "Thoát / Quit");
    app.dbus(name, `${indicator}/Menu`, "com.canonical.dbusmenu.Event", quit[1], "clicked", "<0>", "0");
    assert.equal(await app.ended(), 0);
    assert.equal(readFileSync(report, "utf8"), "newstar own-lighting\n");
  } finally {
    for (const { pid } of page) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {
        // already gone
      }
    }
    await app.end();
    releaseTestPort(port);
    home.remove();
  }
});

// A logout, a shutdown, `kill` or Ctrl-C: the program ends as "Quit" ends it, with the streaming
// keyboard back in its own lighting and the single-instance socket gone. The New Star and the
// WIN60 HE both take their lighting back only on a release.
for (const [signal, family] of [["SIGTERM", "newstar"], ["SIGHUP", "win60he"], ["SIGINT", "newstar"]]) {
  test(`${signal} while a ${family} streams ends the program as Quit does`, async () => {
    const home = privateHome();
    const report = path.join(home.home, "exit-report");
    const port = await freeTestPort();
    const app = launch(home, { args: ["--sim", family, "--sim-port", String(port)], env: { CORVESSA_SIM_EXIT_REPORT: report } });
    try {
      await app.waitForLine((line) => line.startsWith("command hid_list "));
      assert.equal(await app.script(streamRed), "red");
      await streaming(port);
      assert.ok(existsSync(socketFile(home)));
      const sent = Date.now();
      process.kill(app.pid(), signal);
      assert.equal(await app.ended(), 0);
      // The interface's exit procedure answers at once; the watchdog would take 8 s.
      assert.ok(Date.now() - sent < 8_000, `ended ${Date.now() - sent} ms after the signal`);
      assert.equal(readFileSync(report, "utf8"), `${family} own-lighting\n`);
      assert.equal(existsSync(socketFile(home)), false);
    } finally {
      await app.end();
      releaseTestPort(port);
      home.remove();
    }
  });
}
