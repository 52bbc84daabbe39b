// The devhost's contract, driven over HTTP the way the interface and the browser
// tests use it, with a simulated WIN60 HE.
import { test } from "node:test";
import assert from "node:assert/strict";
import { request } from "node:http";
import { createServer } from "node:net";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { startDevhost, startDevhostWith, openEvents } from "./support/devhost.mjs";
import { startReleases } from "./support/releases.mjs";
import { within } from "./support/waits.mjs";

const body = (length, head) => [...head, ...new Array(length - head.length).fill(0)];

// The S75 Pro and Nova75 protocol as a page speaks it: a command, 5 ms, its acknowledgement
// as "CC/SS"; the handshake (probe, the nine LED pages, END); an RGB packet's groups. The sleeps
// here are the protocol's own least waits between packets, which a busy machine only lengthens.
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const s75Command = (code, mark) => body(64, [0x04, code, 0, 0, 0, 0, 0, 0, mark]);
// The key ids of the first RGB packet's sixteen groups.
const s75FirstKeys = {
  s75pro: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 119, 19, 20],
  nova75: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 19, 20, 21],
};
const rgbGroups = (ids) => ids.flatMap((id) => [id, 0x40, 0x00, 0x00]);

async function s75Exchange(host, session, data) {
  assert.deepEqual(await host.ipc("hid_write_feature", { session, reportId: 0, data }), { ok: null });
  await sleep(6);
  const read = await host.ipc("hid_read_feature", { session, reportId: 0 });
  const hex = (byte) => byte.toString(16).toUpperCase().padStart(2, "0");
  return `${hex(read.ok[2])}/${hex(read.ok[4])}`;
}

async function s75Handshake(host, session) {
  assert.equal(await s75Exchange(host, session, s75Command(0xf5, 0x09)), "F5/01");
  for (let i = 0; i < 9; i++) {
    await sleep(2);
    assert.ok((await host.ipc("hid_read_feature", { session, reportId: 0 })).ok);
  }
  assert.equal(await s75Exchange(host, session, s75Command(0x02, 0x00)), "02/01");
}

test("a WIN60 HE is listed, opened, written to and closed, with its events streamed", async () => {
  const host = await startDevhost("win60he");
  let events;
  try {
    events = await openEvents(host.origin);
    const list = await host.ipc("hid_list");
    assert.equal(list.ok.length, 1);
    const [entry] = list.ok;
    // The id is the SipHash-1-3 of the simulated keyboard's path, /dev/hidraw0.
    assert.equal(entry.id, "dcb9b12ef3151742");
    assert.deepEqual(
      [entry.productName, entry.vendorId, entry.productId],
      ["AULA WIN60 HE", 0x2e3c, 0xc365],
    );
    assert.deepEqual(entry.collections[0].outputReports, [
      { reportId: 1, items: [{ reportSize: 8, reportCount: 63 }] },
    ]);
    assert.deepEqual(await host.get("/sim"), [
      {
        name: "win60he",
        path: "/dev/hidraw0",
        vid: 0x2e3c,
        pid: 0xc365,
        state: "own-lighting",
        refused: 0,
        lastRefusal: null,
      },
    ]);

    const opened = await host.ipc("hid_open", { id: entry.id });
    const session = opened.ok;
    assert.equal(typeof session, "number");
    assert.deepEqual(await host.ipc("hid_open", { id: entry.id }), { err: "HID_BUSY" });

    // The lighting read is answered with an input report, streamed as "hid-input".
    assert.deepEqual(await host.ipc("hid_write", { session, reportId: 1, data: body(63, [0x07, 0x01]) }), {
      ok: null,
    });
    const input = await events.waitFor((e) => e.event === "hid-input" && !e.data.disconnected);
    assert.equal(input.data.session, session);
    assert.equal(input.data.reportId, 1);
    assert.equal(input.data.data.length, 63);
    assert.equal(input.data.error, null);

    // Software lighting on: the keyboard says so.
    const modeOn = body(63, [0x17, 0, 0, 0, 0x02, 0x01, 0x01]);
    assert.deepEqual(await host.ipc("hid_write", { session, reportId: 1, data: modeOn }), { ok: null });
    assert.equal((await host.get("/sim"))[0].state, "software-lighting");
    assert.deepEqual(await host.ipc("hid_write", { session, reportId: 1, data: body(63, [0x55]) }), {
      err: "HID_COMMAND_NOT_ALLOWED",
    });
    // A frame packet the core lets through but the keyboard does not take (packet 1 with no
    // packet 0 before it): the write succeeds, as on real hardware, and /sim says so.
    const packetOne = body(63, [0x0f, 0x00, 0x00, 0x01, 54]);
    assert.deepEqual(await host.ipc("hid_write", { session, reportId: 1, data: packetOne }), { ok: null });
    const [listed] = await host.get("/sim");
    assert.equal(listed.refused, 1);
    assert.equal(listed.lastRefusal, "frame packet out of order");

    // Closing gives the keyboard its own lighting back and ends with the last event.
    assert.deepEqual(await host.ipc("hid_close", { session }), { ok: null });
    const last = await events.waitFor((e) => e.event === "hid-input" && e.data.disconnected);
    assert.deepEqual(last.data, { session, reportId: 0, data: [], disconnected: true, error: null });
    assert.equal((await host.get("/sim"))[0].state, "own-lighting");
    const log = await host.get("/sim/win60he/log");
    const { us, ...release } = log.at(-1);
    assert.deepEqual(release, { kind: "output", reportId: 1, hex: "011700000002" + "00".repeat(58) });
    // Arrival times in microseconds, in order.
    assert.ok(Number.isInteger(us) && us > 0);
    assert.ok(log.every((entry, i) => i === 0 || entry.us >= log[i - 1].us));
    const leds = await host.get("/sim/win60he/leds");
    assert.equal(leds.length, 132);
    assert.match(leds[0], /^#[0-9a-f]{6}$/);
  } finally {
    await events?.close();
    await host.stop();
  }
});

test("calls are checked before they run", async () => {
  const host = await startDevhost("win60he");
  try {
    // A page of another site may not drive the core.
    const foreign = await fetch(`${host.origin}/ipc/hid_list`, {
      method: "POST",
      headers: { Origin: "http://example.test" },
      body: "{}",
    });
    assert.equal(foreign.status, 403);
    // Only the operations the interface uses exist.
    for (const name of ["HID_LIST", "hid_list%20", "desktop_quit", "plugin:event|emit"]) {
      const response = await fetch(`${host.origin}/ipc/${name}`, { method: "POST", body: "{}" });
      assert.equal(response.status, 403, name);
    }
    assert.match((await host.ipc("hid_close", {})).err, /^invalid args `session` for command `hid_close`/);
    assert.deepEqual(await host.ipc("hid_write", { session: 1, reportId: 1, data: [] }), {
      err: "HID_INVALID_REPORT",
    });
    assert.deepEqual(await host.ipc("desktop_hide"), { ok: null });
    assert.deepEqual(await host.ipc("open_contact_link", { kind: "Email" }), { err: "Unknown contact link" });
  } finally {
    await host.stop();
  }
});

test("an unplugged keyboard ends its session with the last event", async () => {
  const host = await startDevhost("win60he");
  let events;
  try {
    events = await openEvents(host.origin);
    const [entry] = (await host.ipc("hid_list")).ok;
    const session = (await host.ipc("hid_open", { id: entry.id })).ok;
    const fault = await fetch(`${host.origin}/sim/win60he/fault`, {
      method: "POST",
      body: JSON.stringify({ kind: "unplug" }),
    });
    assert.equal(fault.status, 200);
    const last = await events.waitFor((e) => e.event === "hid-input" && e.data.disconnected);
    assert.equal(last.data.session, session);
    assert.equal((await host.get("/sim"))[0].state, "unplugged");
    assert.deepEqual(await host.ipc("hid_write", { session, reportId: 1, data: body(63, [1]) }), {
      err: "HID_QUEUE_UNAVAILABLE",
    });
    assert.deepEqual(await host.ipc("hid_close", { session }), { ok: null });
    assert.deepEqual(await host.ipc("hid_list"), { ok: [] });
  } finally {
    await events?.close();
    await host.stop();
  }
});

// Opens the devhost's one WIN60 HE and switches it to software lighting; resolves with the session.
async function openInSoftwareLighting(host) {
  const [entry] = (await host.ipc("hid_list")).ok;
  const session = (await host.ipc("hid_open", { id: entry.id })).ok;
  const modeOn = body(63, [0x17, 0, 0, 0, 0x02, 0x01, 0x01]);
  assert.deepEqual(await host.ipc("hid_write", { session, reportId: 1, data: modeOn }), { ok: null });
  return session;
}

// A devhost that writes each keyboard's state to `report` as it ends.
async function startReporting(report, options) {
  process.env.CORVESSA_SIM_EXIT_REPORT = report;
  try {
    return await startDevhostWith(options);
  } finally {
    delete process.env.CORVESSA_SIM_EXIT_REPORT;
  }
}

// `count` calls of one command, each on a connection of its own; resolves once every request
// has been written, with the calls' answers to come (a call with no answer: its failure).
async function callsInFlight(origin, command, args, count) {
  const url = new URL(`${origin}/ipc/${command}`);
  const payload = JSON.stringify(args);
  const written = [];
  const answers = [];
  for (let i = 0; i < count; i++) {
    answers.push(
      new Promise((resolve) => {
        const call = request(
          { host: url.hostname, port: url.port, path: url.pathname, method: "POST", agent: false,
            headers: { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(payload) } },
          (response) => {
            let text = "";
            response.on("data", (chunk) => (text += chunk));
            response.on("end", () => resolve({ status: response.statusCode, text }));
            response.on("error", (error) => resolve({ failure: error.code ?? String(error) }));
          },
        );
        call.on("error", (error) => resolve({ failure: error.code ?? String(error) }));
        written.push(new Promise((done) => call.on("finish", done)));
        call.end(payload);
      }),
    );
  }
  await Promise.all(written);
  return answers;
}

// The devhost's end: resolves with its exit code, its signal and when it ended. Waited for within
// a bound that only catches a devhost that never ends (each test judges the time itself).
function exitOf(host) {
  const exited = new Promise((resolve) =>
    host.child.once("exit", (code, signalCode) => resolve({ code, signalCode, at: Date.now() })));
  return within(exited, 20_000, "the devhost's end");
}

// Sends `signal`; resolves with how the devhost ended and how long after the signal.
async function endWith(host, signal) {
  const exited = exitOf(host);
  const sent = Date.now();
  host.child.kill(signal);
  const { code, signalCode, at } = await exited;
  return { exit: { code, signalCode }, ms: at - sent };
}

// A logout, `kill` or Ctrl-C ends the devhost as "Quit" ends the program: the streaming keyboard
// gets its release, within 2 s even while an updater check waits on a feed host that never answers.
for (const signal of ["SIGTERM", "SIGHUP", "SIGINT"]) {
  test(`${signal} releases the keyboard and ends the devhost within 2 s, an updater call waiting`, async () => {
    // A feed host that takes the connection and never answers; it tells when the first bytes of
    // the check's TLS handshake arrive (the set-up before them is the processor's work, which a
    // busy machine may stretch): the check then waits on the network.
    let helloArrived;
    const hello = new Promise((resolve) => (helloArrived = resolve));
    const silent = createServer((socket) => socket.once("data", () => helloArrived()));
    const folder = mkdtempSync(path.join(tmpdir(), "corvessa-devhost-end-"));
    const report = path.join(folder, "exit-report");
    let releases;
    let host;
    try {
      await new Promise((resolve) => silent.listen(0, "127.0.0.1", resolve));
      releases = await startReleases({ version: "0.2.0", notes: "Notes" });
      const args = [...releases.devhostArgs];
      args[args.indexOf("--update-feed") + 1] = `https://127.0.0.1:${silent.address().port}/latest.json`;
      host = await startReporting(report, { sims: ["win60he"], args });
      await openInSoftwareLighting(host);
      assert.equal((await host.get("/sim"))[0].state, "software-lighting");
      const check = host.ipc("updater:check").catch((error) => error);
      await within(hello, 15_000, "the check's first bytes at the feed host");
      const { exit, ms } = await endWith(host, signal);
      assert.deepEqual(exit, { code: 0, signalCode: null });
      assert.ok(ms < 2000, `ended ${ms} ms after the signal`);
      assert.equal(readFileSync(report, "utf8"), "win60he own-lighting\n");
      await check;
    } finally {
      await host?.stop();
      await releases?.close();
      silent.close();
      rmSync(folder, { recursive: true, force: true });
    }
  });
}

// The end waits for the keyboard's release at most a second in all, and a second signal during
// it ends the devhost at once, as it ends the program's quit. Here a stalled link holds the
// release for 3 s: one signal's end gives up on it after its second (it once waited that second
// twice); with a second signal the devhost does not wait at all. The exit report says what the
// keyboard showed then.
for (const signals of [["SIGTERM"], ["SIGTERM", "SIGINT"]]) {
  test(`${signals.join(" then ")} while the end waits for a slow release`, async () => {
    const folder = mkdtempSync(path.join(tmpdir(), "corvessa-devhost-end-"));
    const report = path.join(folder, "exit-report");
    const host = await startReporting(report, { sims: ["win60he"] });
    try {
      await openInSoftwareLighting(host);
      assert.deepEqual(await host.post("/sim/win60he/fault", { kind: "slow", ms: 3000 }), { ok: null });
      const exited = exitOf(host);
      const first = Date.now();
      host.child.kill(signals[0]);
      if (signals.length > 1) {
        // The end has begun once new calls are refused; it then waits for the release. Asked
        // again at once, so that the second signal follows the refusal as closely as it can.
        for (;;) {
          const refused = await fetch(`${host.origin}/ipc/hid_list`, { method: "POST", body: "{}" });
          if (refused.status === 503) break;
          assert.ok(Date.now() - first < 10_000, "the devhost never began its end");
        }
        host.child.kill(signals[1]);
      }
      const { code, signalCode, at } = await exited;
      assert.deepEqual({ code, signalCode }, { code: 0, signalCode: null });
      if (signals.length > 1) {
        assert.ok(at - first < 1000, `ended ${at - first} ms after the first signal, as if it had waited for the release`);
      } else {
        assert.ok(at - first >= 1000 && at - first < 1800, `ended ${at - first} ms after the signal, not after one second's wait`);
      }
      assert.equal(readFileSync(report, "utf8"), "win60he software-lighting\n");
    } finally {
      await host.stop();
      rmSync(folder, { recursive: true, force: true });
    }
  });
}

// The same end with calls waiting for the core, a few times for each signal, for its order is
// a race: the keyboard's release goes out before the exit report is written, and every call
// the devhost has taken is answered before it ends (carried out, or with the code of a session
// that closed under it, or refused as the end had begun). A WIN60 HE streams with its queue
// full of frames; an S75 Pro is left after LIVE and one RGB packet, so that only its release's
// END ends the frame, and shows it: without it the keyboard would still be in its own lighting.
test("SIGTERM, SIGHUP and SIGINT with frames in flight: the release before the exit report, every call answered", async () => {
  const folder = mkdtempSync(path.join(tmpdir(), "corvessa-devhost-end-"));
  const report = path.join(folder, "exit-report");
  const answered = ({ status, text }) =>
    (status === 200 && /^\{"(ok":null|err":"HID_[A-Z_]+")\}$/.test(text)) ||
    (status === 503 && text === '{"err":"the devhost is ending"}');
  const packets = Array.from({ length: 8 }, (_, index) => {
    const size = index < 7 ? 54 : 18;
    return body(63, [0x0f, 0x00, 0x00, index, size, ...new Array(size).fill(0x33)]);
  });
  try {
    for (const signal of ["SIGTERM", "SIGHUP", "SIGINT"]) {
      for (let round = 1; round <= 3; round++) {
        const host = await startReporting(report, { sims: ["win60he"] });
        try {
          const session = await openInSoftwareLighting(host);
          await sleep(60);  // the keyboard's wait after switching to software lighting
          const frame = { session, reportId: 1, feature: false, reports: packets, waits: packets.map(() => 2), echo: 0 };
          // One frame being sent, sixteen queued behind it, one more than the queue holds.
          const calls = await callsInFlight(host.origin, "hid_write_paced", frame, 18);
          const { exit, ms } = await endWith(host, signal);
          const where = `${signal}, WIN60 HE round ${round}`;
          assert.deepEqual(exit, { code: 0, signalCode: null }, where);
          assert.ok(ms < 2000, `${where}: ended ${ms} ms after the signal`);
          assert.equal(readFileSync(report, "utf8"), "win60he own-lighting\n", where);
          for (const answer of await Promise.all(calls)) assert.ok(answered(answer), `${where}: ${JSON.stringify(answer)}`);
        } finally {
          await host.stop();
        }
      }
      for (let round = 1; round <= 2; round++) {
        const host = await startReporting(report, { sims: ["s75pro"] });
        try {
          const [entry] = (await host.ipc("hid_list")).ok;
          const session = (await host.ipc("hid_open", { id: entry.id })).ok;
          await s75Handshake(host, session);
          assert.equal(await s75Exchange(host, session, s75Command(0x20, 0x08)), "20/01");
          await sleep(3);
          const first = { session, reportId: 0, data: rgbGroups(s75FirstKeys.s75pro) };
          assert.deepEqual(await host.ipc("hid_write_feature", first), { ok: null });
          const { exit } = await endWith(host, signal);
          const where = `${signal}, S75 Pro round ${round}`;
          assert.deepEqual(exit, { code: 0, signalCode: null }, where);
          assert.equal(readFileSync(report, "utf8"), "s75pro software-lighting\n", where);
        } finally {
          await host.stop();
        }
      }
    }
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

// An S75 Pro or a Nova75 whose session ended between LIVE and END (a reload, a quit, a crashed
// page) takes the next connection: the core finishes the frame it left, so that even a keyboard
// that takes no probe mid-frame hears the next one.
test("an S75 Pro and a Nova75 left in the middle of a frame reconnect", async () => {
  for (const name of ["s75pro", "nova75"]) {
    const host = await startDevhost(name);
    try {
      assert.deepEqual(await host.post(`/sim/${name}/option`, { name: "restart-mid-frame", value: 0 }), { ok: null });
      const [entry] = (await host.ipc("hid_list")).ok;

      let session = (await host.ipc("hid_open", { id: entry.id })).ok;
      await s75Handshake(host, session);
      assert.equal(await s75Exchange(host, session, s75Command(0x20, 0x08)), "20/01");
      // Two of the eight RGB packets, then the page goes away: the first two groups' keys lit.
      const first = (await host.get(`/sim/${name}/log`)).length;
      await sleep(3);
      assert.deepEqual(
        await host.ipc("hid_write_feature", { session, reportId: 0, data: rgbGroups(s75FirstKeys[name]) }),
        { ok: null },
      );
      assert.deepEqual(await host.ipc("hid_close", { session }), { ok: null });
      // The rest of the frame (seven packets, the keys unlit) and END went out on the session's end.
      const finished = (await host.get(`/sim/${name}/log`)).slice(first + 1);
      assert.equal(finished.length, 8);
      assert.equal(finished.at(-1).hex, "0004020000" + "00".repeat(60));

      session = (await host.ipc("hid_open", { id: entry.id })).ok;
      assert.equal(typeof session, "number");
      await s75Handshake(host, session);
      assert.equal(await s75Exchange(host, session, s75Command(0x20, 0x08)), "20/01");
      assert.deepEqual(await host.ipc("hid_close", { session }), { ok: null });
      await host.noRefusals();
    } finally {
      await host.stop();
    }
  }
});
