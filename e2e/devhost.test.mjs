// The devhost's contract, driven over HTTP the way the interface and the browser
// tests use it, with a simulated WIN60 HE.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:net";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { startDevhost, startDevhostWith, openEvents } from "./support/devhost.mjs";
import { startReleases } from "./support/releases.mjs";

const body = (length, head) => [...head, ...new Array(length - head.length).fill(0)];

test("a WIN60 HE is listed, opened, written to and closed, with its events streamed", async () => {
  const host = await startDevhost("win60he");
  const events = await openEvents(host.origin);
  try {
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
    await events.close();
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
  const events = await openEvents(host.origin);
  try {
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
    await events.close();
    await host.stop();
  }
});

// A logout, `kill` or Ctrl-C ends the devhost as "Quit" ends the program: the streaming keyboard
// gets its release, within 2 s even while an updater check waits on a feed host that never answers.
for (const signal of ["SIGTERM", "SIGHUP", "SIGINT"]) {
  test(`${signal} releases the keyboard and ends the devhost within 2 s, an updater call waiting`, async () => {
    const silent = createServer(() => {});
    await new Promise((resolve) => silent.listen(0, "127.0.0.1", resolve));
    const releases = await startReleases({ version: "0.2.0", notes: "Notes" });
    const args = [...releases.devhostArgs];
    args[args.indexOf("--update-feed") + 1] = `https://127.0.0.1:${silent.address().port}/latest.json`;
    const folder = mkdtempSync(path.join(tmpdir(), "corvessa-devhost-end-"));
    const report = path.join(folder, "exit-report");
    process.env.CORVESSA_SIM_EXIT_REPORT = report;
    let host;
    try {
      host = await startDevhostWith({ sims: ["win60he"], args });
    } finally {
      delete process.env.CORVESSA_SIM_EXIT_REPORT;
    }
    const { child } = host;
    try {
      const [entry] = (await host.ipc("hid_list")).ok;
      const session = (await host.ipc("hid_open", { id: entry.id })).ok;
      const modeOn = body(63, [0x17, 0, 0, 0, 0x02, 0x01, 0x01]);
      assert.deepEqual(await host.ipc("hid_write", { session, reportId: 1, data: modeOn }), { ok: null });
      assert.equal((await host.get("/sim"))[0].state, "software-lighting");
      const check = host.ipc("updater:check").catch((error) => error);
      await new Promise((resolve) => setTimeout(resolve, 300));
      const exited = new Promise((resolve) => child.once("exit", (code, signalCode) => resolve({ code, signalCode })));
      const sent = Date.now();
      child.kill(signal);
      assert.deepEqual(await exited, { code: 0, signalCode: null });
      assert.ok(Date.now() - sent < 2000, `ended ${Date.now() - sent} ms after the signal`);
      assert.equal(readFileSync(report, "utf8"), "win60he own-lighting\n");
      await check;
    } finally {
      await host.stop();
      await releases.close();
      silent.close();
      rmSync(folder, { recursive: true, force: true });
    }
  });
}

// An S75 Pro or a Nova75 whose session ended between LIVE and END (a reload, a quit, a crashed
// page) takes the next connection: the core finishes the frame it left, so that even a keyboard
// that takes no probe mid-frame hears the next one.
test("an S75 Pro and a Nova75 left in the middle of a frame reconnect", async () => {
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const command = (code, mark) => body(64, [0x04, code, 0, 0, 0, 0, 0, 0, mark]);
  for (const name of ["s75pro", "nova75"]) {
    const host = await startDevhost(name);
    try {
      assert.deepEqual(await host.post(`/sim/${name}/option`, { name: "restart-mid-frame", value: 0 }), { ok: null });
      const [entry] = (await host.ipc("hid_list")).ok;
      // Command, 5 ms, its acknowledgement as "CC/SS".
      const exchange = async (session, data) => {
        assert.deepEqual(await host.ipc("hid_write_feature", { session, reportId: 0, data }), { ok: null });
        await sleep(6);
        const read = await host.ipc("hid_read_feature", { session, reportId: 0 });
        const hex = (byte) => byte.toString(16).toUpperCase().padStart(2, "0");
        return `${hex(read.ok[2])}/${hex(read.ok[4])}`;
      };
      const handshake = async (session) => {
        assert.equal(await exchange(session, command(0xf5, 0x09)), "F5/01");
        for (let i = 0; i < 9; i++) {
          await sleep(2);
          assert.ok((await host.ipc("hid_read_feature", { session, reportId: 0 })).ok);
        }
        assert.equal(await exchange(session, command(0x02, 0x00)), "02/01");
      };

      let session = (await host.ipc("hid_open", { id: entry.id })).ok;
      await handshake(session);
      assert.equal(await exchange(session, command(0x20, 0x08)), "20/01");
      // Two of the eight RGB packets, then the page goes away: the first two groups' keys lit.
      const order = name === "s75pro" ? [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 119, 19, 20] : null;
      const first = (await host.get(`/sim/${name}/log`)).length;
      const rgb = (ids) => ids.flatMap((id) => [id, 0x40, 0x00, 0x00]);
      const nova = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 19, 20, 21];
      await sleep(3);
      assert.deepEqual(
        await host.ipc("hid_write_feature", { session, reportId: 0, data: rgb(order ?? nova) }),
        { ok: null },
      );
      assert.deepEqual(await host.ipc("hid_close", { session }), { ok: null });
      // The rest of the frame (seven packets, the keys unlit) and END went out on the session's end.
      const finished = (await host.get(`/sim/${name}/log`)).slice(first + 1);
      assert.equal(finished.length, 8);
      assert.equal(finished.at(-1).hex, "0004020000" + "00".repeat(60));

      session = (await host.ipc("hid_open", { id: entry.id })).ok;
      assert.equal(typeof session, "number");
      await handshake(session);
      assert.equal(await exchange(session, command(0x20, 0x08)), "20/01");
      assert.deepEqual(await host.ipc("hid_close", { session }), { ok: null });
      await host.noRefusals();
    } finally {
      await host.stop();
    }
  }
});
