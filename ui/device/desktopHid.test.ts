import { afterEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../testing/deferred";
import {
  DesktopHid,
  DesktopHidDevice,
  HidConnectionEvent,
  HidInputReportEvent,
  SESSION_END_WAIT_MS,
  type DesktopHidBridge,
  type HidDeviceChooser,
} from "./desktopHid";
import type { HidDeviceEntry, HidInputEvent } from "./hidTypes";

const bytes = (length: number) => ({ reportSize: 8, reportCount: length });

// As the core lists them: a WIN60 HE (input and output report 1 of 63 bytes) and a keyboard
// that speaks through feature report 0 of 64 bytes.
const WIN60: HidDeviceEntry = {
  id: "dcb9b12ef3151742",
  productName: "AULA WIN60 HE",
  vendorId: 0x2e3c,
  productId: 0xc365,
  collections: [
    {
      usagePage: 0xff1b,
      usage: 0x91,
      inputReports: [{ reportId: 1, items: [bytes(63)] }],
      outputReports: [{ reportId: 1, items: [bytes(63)] }],
      featureReports: [],
    },
  ],
};
const FEATURE_KEYBOARD: HidDeviceEntry = {
  id: "00000000000000a7",
  productName: "USB Keyboard",
  vendorId: 0x258a,
  productId: 0x010c,
  collections: [
    {
      usagePage: 0xff13,
      usage: 0x0001,
      inputReports: [],
      outputReports: [],
      featureReports: [{ reportId: 0, items: [bytes(60), { reportSize: 16, reportCount: 2 }] }],
    },
  ],
};

type Answer = (args: Record<string, unknown>) => Promise<unknown>;

// The core behind the bridge: logs every command, answers from per-command scripts, and
// delivers "hid-input" payloads to whoever is subscribed.
function fakeCore(entries: HidDeviceEntry[] = [WIN60, FEATURE_KEYBOARD]) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  const subscribers = new Set<(payload: HidInputEvent) => void>();
  let nextSession = 7;
  const answers: Record<string, Answer> = {
    hid_list: async () => structuredClone(entries),
    hid_open: async () => nextSession++,
    hid_read_feature: async () => [0, ...new Array<number>(64).fill(1)],
    hid_write_nova_frame: async () => 12,
  };
  const bridge: DesktopHidBridge = {
    invoke(command, args) {
      calls.push({ command, args: structuredClone(args) });
      return (answers[command] ?? (async () => null))(args);
    },
    async listen(handler) {
      subscribers.add(handler);
      return () => subscribers.delete(handler);
    },
  };
  return {
    bridge,
    calls,
    answers,
    subscribers,
    commands: () => calls.map((call) => call.command),
    emit(payload: Partial<HidInputEvent>) {
      const full = { session: 7, reportId: 1, data: [], disconnected: false, error: null, ...payload };
      for (const subscriber of [...subscribers]) subscriber(full);
    },
  };
}

const WIN60_FILTER = { vendorId: 0x2e3c, productId: 0xc365, usagePage: 0xff1b, usage: 0x91 };

async function chosenDevice(entry: HidDeviceEntry = WIN60) {
  const core = fakeCore();
  const choose = vi.fn<HidDeviceChooser>(async () => entry);
  const hid = new DesktopHid(core.bridge, choose);
  const disconnects: HidConnectionEvent[] = [];
  hid.addEventListener("disconnect", (event) => disconnects.push(event));
  const [device] = await hid.requestDevice({ filters: [{ vendorId: entry.vendorId, productId: entry.productId }] });
  if (!device) throw new Error("no device");
  return { core, hid, choose, device, disconnects };
}

async function openDevice(entry: HidDeviceEntry = WIN60) {
  const setup = await chosenDevice(entry);
  await setup.device.open();
  setup.core.calls.length = 0;
  return setup;
}

async function rejection(promise: Promise<unknown>): Promise<string> {
  try {
    await promise;
  } catch (error) {
    expect(error).toBeInstanceOf(Error);
    return (error as Error).message;
  }
  throw new Error("resolved");
}

afterEach(() => {
  vi.useRealTimers();
});

describe("requestDevice", () => {
  it.each([
    ["vendor and product only", [{ vendorId: 0x2e3c, productId: 0xc365 }], [WIN60.id]],
    ["with the collection's usage page and usage", [WIN60_FILTER], [WIN60.id]],
    ["with the usage page only", [{ vendorId: 0x258a, productId: 0x010c, usagePage: 0xff13 }], [FEATURE_KEYBOARD.id]],
    ["two filters", [WIN60_FILTER, { vendorId: 0x258a, productId: 0x010c, usage: 1 }], [WIN60.id, FEATURE_KEYBOARD.id]],
  ])("offers the entries that match a filter: %s", async (_name, filters, offered) => {
    const core = fakeCore();
    const choose = vi.fn<HidDeviceChooser>(async () => null);
    const hid = new DesktopHid(core.bridge, choose);
    expect(await hid.requestDevice({ filters })).toEqual([]);
    expect(choose.mock.calls[0]?.[0].map((entry) => entry.id)).toEqual(offered);
  });

  it.each([
    ["another usage", [{ ...WIN60_FILTER, usage: 0x92 }]],
    ["another usage page", [{ ...WIN60_FILTER, usagePage: 0xff00 }]],
    ["another product", [{ vendorId: 0x2e3c, productId: 0xc366 }]],
    ["no filter", []],
  ])("finds no supported keyboard with %s", async (_name, filters) => {
    const core = fakeCore();
    const choose = vi.fn<HidDeviceChooser>(async () => WIN60);
    const hid = new DesktopHid(core.bridge, choose);
    expect(await rejection(hid.requestDevice({ filters }))).toBe(
      "Không tìm thấy bàn phím được hỗ trợ. Cắm cáp USB và đóng driver RGB khác.",
    );
    expect(choose).not.toHaveBeenCalled();
  });

  it.each([
    ["a core code", async () => Promise.reject("HID_IO"), "HID_IO"],
    ["a refused call", async () => Promise.reject(new Error("hid_list: not permitted")), "HID_IO"],
    ["no answer", () => new Promise(() => {}), "HID_WRITE_TIMEOUT"],
  ])("fails when the listing fails: %s", async (_name, answer, code) => {
    vi.useFakeTimers();
    const core = fakeCore();
    core.answers.hid_list = answer;
    const hid = new DesktopHid(core.bridge, async () => WIN60);
    const request = rejection(hid.requestDevice({ filters: [WIN60_FILTER] }));
    await vi.advanceTimersByTimeAsync(3000);
    expect(await request).toBe(code);
  });

  it("makes a closed device from the chosen entry", async () => {
    const { device, hid, core } = await chosenDevice();
    expect(hid.device).toBe(device);
    expect(device.info).toEqual(WIN60);
    expect([device.productName, device.vendorId, device.productId]).toEqual(["AULA WIN60 HE", 0x2e3c, 0xc365]);
    expect(device.collections).toEqual(WIN60.collections);
    expect(device.opened).toBe(false);
    expect(core.commands()).toEqual(["hid_list"]);
  });

  it("rejects an answer of the chooser that was not offered", async () => {
    const core = fakeCore();
    const hid = new DesktopHid(core.bridge, async () => FEATURE_KEYBOARD);
    expect(await rejection(hid.requestDevice({ filters: [WIN60_FILTER] }))).toBe("Invalid device selection.");
    expect(hid.device).toBeNull();
  });

  it("keeps the open device when the user declines, and closes it for a new choice", async () => {
    const { device, hid, core, choose } = await openDevice();
    choose.mockResolvedValueOnce(undefined);
    expect(await hid.requestDevice({ filters: [WIN60_FILTER] })).toEqual([]);
    expect(hid.device).toBe(device);
    expect(device.opened).toBe(true);
    expect(core.commands()).toEqual(["hid_list"]);

    const [next] = await hid.requestDevice({ filters: [WIN60_FILTER] });
    expect(core.calls.slice(2)).toEqual([{ command: "hid_close", args: { session: 7 } }]);
    expect(device.opened).toBe(false);
    expect(next).not.toBe(device);
    expect(hid.device).toBe(next);
  });
});

describe("open and close", () => {
  // The core's end closes the session on this side at once and asks the core to close it too; a
  // new choice right after the disconnect must not open before the core has let the old go.
  it("chooses anew only once the core has answered the close its end began", async () => {
    const { hid, core, disconnects } = await openDevice();
    const closed = deferred<null>();
    core.answers.hid_close = () => closed.promise;
    core.emit({ session: 7, reportId: 0, data: [], disconnected: true, error: null });
    expect(disconnects).toHaveLength(1);
    let chosen = false;
    const choosing = hid.requestDevice({ filters: [WIN60_FILTER] }).then((devices) => {
      chosen = true;
      return devices;
    });
    await vi.waitFor(() => expect(core.commands()).toEqual(["hid_close", "hid_list"]));
    // Nothing can settle the choice but the close's answer: a task later it is still waiting.
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(chosen).toBe(false);
    closed.resolve(null);
    const [next] = await choosing;
    await next!.open();
    expect(core.commands()).toEqual(["hid_close", "hid_list", "hid_open"]);
  });

  it("subscribes first, opens by the entry's id and closes the session", async () => {
    const { device, core } = await chosenDevice();
    const order: string[] = [];
    const listen = core.bridge.listen.bind(core.bridge);
    core.bridge.listen = async (handler) => {
      order.push("listen");
      return listen(handler);
    };
    const invoke = core.bridge.invoke.bind(core.bridge);
    core.bridge.invoke = (command, args) => {
      order.push(command);
      return invoke(command, args);
    };

    await device.open();
    expect(order).toEqual(["listen", "hid_open"]);
    expect(core.calls.at(-1)).toEqual({ command: "hid_open", args: { id: "dcb9b12ef3151742" } });
    expect(device.opened).toBe(true);
    expect(device.session).toBe(7);
    await device.open(); // already open: nothing happens
    expect(core.commands()).toEqual(["hid_list", "hid_open"]);

    await device.close();
    expect(core.calls.at(-1)).toEqual({ command: "hid_close", args: { session: 7 } });
    expect(device.opened).toBe(false);
    expect(core.subscribers.size).toBe(0);
    await device.close(); // closed: nothing is sent
    expect(core.commands()).toEqual(["hid_list", "hid_open", "hid_close"]);

    await device.open(); // and it can be opened again
    expect(device.session).toBe(8);
  });

  it("fails an open that a close overtook, and closes the session that arrives later", async () => {
    const { device, core } = await chosenDevice();
    const session = deferred<number>();
    core.answers.hid_open = () => session.promise;
    const opening = rejection(device.open());
    await vi.waitFor(() => expect(core.commands()).toContain("hid_open"));
    await device.close();
    session.resolve(41);
    expect(await opening).toBe("HID_IO");
    await vi.waitFor(() => expect(core.calls.at(-1)).toEqual({ command: "hid_close", args: { session: 41 } }));
    expect(core.commands().filter((command) => command === "hid_close")).toHaveLength(1);
    expect(device.opened).toBe(false);
    expect(core.subscribers.size).toBe(0);
  });

  it("fails an open that a newer open overtook, leaving the newer one alone", async () => {
    const { device, core } = await chosenDevice();
    const first = deferred<number>();
    core.answers.hid_open = () => first.promise;
    const overtaken = rejection(device.open());
    await vi.waitFor(() => expect(core.commands()).toContain("hid_open"));
    core.answers.hid_open = async () => 42;
    await device.open();
    // The overtaken open's subscription is still in place: its handler must stay silent.
    const reports: number[] = [];
    device.addEventListener("inputreport", (event) => reports.push(event.reportId));
    core.emit({ session: 42, reportId: 1, data: new Array<number>(63).fill(0) });
    expect(reports).toEqual([1]);
    first.resolve(41);
    expect(await overtaken).toBe("HID_IO");
    expect(device.session).toBe(42);
    expect(device.unlisten).not.toBeNull();
    expect(core.subscribers.size).toBe(1);
    await vi.waitFor(() => expect(core.calls.at(-1)).toEqual({ command: "hid_close", args: { session: 41 } }));
  });

  it("closes a session that arrives after the open timed out", async () => {
    vi.useFakeTimers();
    const { device, core } = await chosenDevice();
    const session = deferred<number>();
    core.answers.hid_open = () => session.promise;
    const opening = rejection(device.open());
    await vi.advanceTimersByTimeAsync(3000);
    expect(await opening).toBe("HID_WRITE_TIMEOUT");
    expect(core.subscribers.size).toBe(0);
    session.resolve(9);
    await vi.advanceTimersByTimeAsync(0);
    expect(core.calls.at(-1)).toEqual({ command: "hid_close", args: { session: 9 } });
    expect(device.opened).toBe(false);
  });

  it("keeps the core's code when the open fails", async () => {
    const { device, core } = await chosenDevice();
    core.answers.hid_open = () => Promise.reject("HID_DEVICE_UNAVAILABLE");
    expect(await rejection(device.open())).toBe("HID_DEVICE_UNAVAILABLE");
    expect(device.unlisten).toBeNull();
    expect(core.subscribers.size).toBe(0);
  });
});

describe("commands of an open device", () => {
  const block = Array.from({ length: 512 }, (_, i) => i % 256);

  it.each([
    ["sendReport", (d: DesktopHidDevice) => d.sendReport(1, new Uint8Array([7, 1, 0])), "hid_write", { reportId: 1, data: [7, 1, 0] }, undefined],
    ["sendReport from a view into a larger buffer", (d: DesktopHidDevice) => d.sendReport(1, new Uint8Array([9, 7, 1, 9]).subarray(1, 3)), "hid_write", { reportId: 1, data: [7, 1] }, undefined],
    ["sendFeatureReport", (d: DesktopHidDevice) => d.sendFeatureReport(0, [0x41, 0x42]), "hid_write_feature", { reportId: 0, data: [0x41, 0x42] }, undefined],
    ["sendNova75Frame", (d: DesktopHidDevice) => d.sendNova75Frame(Uint8Array.from(block)), "hid_write_nova_frame", { data: block }, 12],
    [
      "sendPacedReports",
      (d: DesktopHidDevice) => d.sendPacedReports(1, [new Uint8Array([0x0f, 0]), [0x0f, 1]], [2, 2]),
      "hid_write_paced",
      { reportId: 1, feature: false, reports: [[0x0f, 0], [0x0f, 1]], waits: [2, 2], echo: 0 },
      undefined,
    ],
    [
      "sendPacedReports of feature reports",
      (d: DesktopHidDevice) => d.sendPacedReports(0, [[0x41]], [5], { feature: true }),
      "hid_write_paced",
      { reportId: 0, feature: true, reports: [[0x41]], waits: [5], echo: 0 },
      undefined,
    ],
    [
      "sendPacedReports awaiting echoes",
      (d: DesktopHidDevice) => d.sendPacedReports(0, [[7, 0x42, 1], [7, 0x42, 2]], [2, 0], { echo: 3 }),
      "hid_write_paced",
      { reportId: 0, feature: false, reports: [[7, 0x42, 1], [7, 0x42, 2]], waits: [2, 0], echo: 3 },
      undefined,
    ],
    ["stopStreaming", (d: DesktopHidDevice) => d.stopStreaming(), "hid_stop_stream", {}, undefined],
  ])("%s", async (_name, operation, command, args, result) => {
    const { device, core } = await openDevice(FEATURE_KEYBOARD);
    expect(await operation(device)).toBe(result);
    expect(core.calls).toEqual([{ command, args: { ...args, session: 7 } }]);
    expect(device.opened).toBe(true);
  });

  it("reads a feature report of 64 declared bytes, report id first", async () => {
    const { device, core } = await openDevice(FEATURE_KEYBOARD);
    core.answers.hid_read_feature = async () => [0, ...Array.from({ length: 64 }, (_, i) => i)];
    const view = await device.receiveFeatureReport(0);
    expect(view).toBeInstanceOf(DataView);
    expect(view.byteLength).toBe(65);
    expect([view.getUint8(0), view.getUint8(1), view.getUint8(64)]).toEqual([0, 0, 63]);
    expect(core.calls).toEqual([{ command: "hid_read_feature", args: { reportId: 0, session: 7 } }]);
  });

  it.each([
    ["66 bytes for a 64-byte report", async () => new Array<number>(66).fill(0)],
    ["a value above 255", async () => [0, 256]],
    ["a fraction", async () => [0, 1.5]],
    ["no array", async () => "00ff"],
  ])("rejects a feature answer of %s without closing", async (_name, answer) => {
    const { device, core, disconnects } = await openDevice(FEATURE_KEYBOARD);
    core.answers.hid_read_feature = answer;
    expect(await rejection(device.receiveFeatureReport(0))).toBe("HID_INVALID_REPORT");
    expect(device.opened).toBe(true);
    expect(disconnects).toEqual([]);
  });

  it("refuses a feature read of an undeclared report, a block of 511 bytes and a paced frame without one wait per report before sending", async () => {
    const { device, core } = await openDevice(FEATURE_KEYBOARD);
    expect(await rejection(device.receiveFeatureReport(6))).toBe("HID_INVALID_REPORT");
    expect(await rejection(device.sendNova75Frame(new Uint8Array(511)))).toBe("HID_INVALID_REPORT");
    expect(await rejection(device.sendPacedReports(1, [[1], [2]], [2]))).toBe("HID_INVALID_REPORT");
    expect(await rejection(device.sendPacedReports(1, [], []))).toBe("HID_INVALID_REPORT");
    expect(core.calls).toEqual([]);
    expect(device.opened).toBe(true);
  });

  it.each([[101], [-1], [2.5], [null]])("rejects a block answer of %s without closing", async (elapsed) => {
    const { device, core, disconnects } = await openDevice(FEATURE_KEYBOARD);
    core.answers.hid_write_nova_frame = async () => elapsed;
    expect(await rejection(device.sendNova75Frame(new Uint8Array(512)))).toBe("HID_INVALID_REPORT");
    expect(device.opened).toBe(true);
    expect(disconnects).toEqual([]);
  });

  it.each([
    ["a refused write", () => Promise.reject("HID_COMMAND_NOT_ALLOWED"), "HID_COMMAND_NOT_ALLOWED"],
    ["a malformed call", () => Promise.reject(new Error("hid_write: malformed reply from the core")), "HID_IO"],
    ["no answer", () => new Promise(() => {}), "HID_WRITE_TIMEOUT"],
  ])("%s closes the session and fires disconnect with the code", async (_name, answer, code) => {
    vi.useFakeTimers();
    const { device, core, hid, disconnects } = await openDevice();
    core.answers.hid_write = answer;
    const writing = rejection(device.sendReport(1, new Uint8Array(63)));
    // A failure that may mean the session ended first waits a while for the core's last event.
    await vi.advanceTimersByTimeAsync(3000 + SESSION_END_WAIT_MS);
    expect(await writing).toBe(code);
    expect(core.calls.slice(1)).toEqual([{ command: "hid_close", args: { session: 7 } }]);
    expect(device.opened).toBe(false);
    expect(core.subscribers.size).toBe(0);
    expect(disconnects).toHaveLength(1);
    expect(disconnects[0]?.device).toBe(device);
    expect(disconnects[0]?.error).toBe(code);
    expect(hid.device).toBe(device);
  });

  // The core answers "HID_FRAME_DEADLINE" for a Nova75 block past its 100 ms and for a paced frame
  // past its 500 ms; the facade tells the two apart, in the failure and in the disconnect.
  it.each([
    ["a paced frame", "hid_write_paced", (d: DesktopHidDevice) => d.sendPacedReports(0, [[1]], [2], { feature: true }), "HID_PACED_FRAME_DEADLINE"],
    ["a Nova75 block", "hid_write_nova_frame", (d: DesktopHidDevice) => d.sendNova75Frame(new Uint8Array(512)), "HID_FRAME_DEADLINE"],
    ["a lone write", "hid_write_feature", (d: DesktopHidDevice) => d.sendFeatureReport(0, [1]), "HID_FRAME_DEADLINE"],
  ])("the deadline of %s fails and disconnects with the code of its own limit", async (_name, command, operation, code) => {
    const { device, core, disconnects } = await openDevice(FEATURE_KEYBOARD);
    core.answers[command] = () => Promise.reject("HID_FRAME_DEADLINE");
    expect(await rejection(operation(device))).toBe(code);
    expect(disconnects.map((event) => event.error)).toEqual([code]);
    expect(device.opened).toBe(false);
  });

  it("fires one disconnect when several commands in flight fail", async () => {
    const { device, core, disconnects } = await openDevice();
    core.answers.hid_write = () => Promise.reject("HID_QUEUE_UNAVAILABLE");
    const results = await Promise.allSettled([device.sendReport(1, [1]), device.sendReport(1, [2])]);
    expect(results.map((result) => result.status)).toEqual(["rejected", "rejected"]);
    expect(disconnects).toHaveLength(1);
    expect(core.commands().filter((command) => command === "hid_close")).toHaveLength(1);
  });

  // The core answers a write that ended the session and emits the session's last event over
  // two channels, so they arrive in either order; the disconnect names the write's code either
  // way, and comes before the write's own failure.
  it.each([
    { name: "the last event before the failed reply", lastFirst: true, event: null, reply: "HID_IO", reason: "HID_IO" },
    { name: "the last event after the failed reply", lastFirst: false, event: null, reply: "HID_IO", reason: "HID_IO" },
    {
      name: "a last event with the core's own code before the reply",
      lastFirst: true,
      event: "HID_PLAYBACK_INTERRUPTED",
      reply: "HID_QUEUE_UNAVAILABLE",
      reason: "HID_PLAYBACK_INTERRUPTED",
    },
    { name: "the last event before a reply that succeeds", lastFirst: true, event: null, reply: null, reason: undefined },
  ])("announces one disconnect with the reason: $name", async ({ lastFirst, event, reply, reason }) => {
    const { device, core, hid, disconnects } = await openDevice();
    const answer = deferred<unknown>();
    core.answers.hid_write = () => answer.promise;
    const order: string[] = [];
    hid.addEventListener("disconnect", (disconnect) => order.push(`disconnect ${disconnect.error}`));
    const writing = device.sendReport(1, new Uint8Array(63)).then(
      () => order.push("write resolved"),
      (error: Error) => order.push(`write rejected ${error.message}`),
    );
    const lastEvent = () => core.emit({ session: 7, reportId: 0, data: [], disconnected: true, error: event });

    if (lastFirst) {
      lastEvent();
      expect(device.opened).toBe(false);
      expect(order).toEqual([]);
    }
    if (reply) answer.reject(reply);
    else answer.resolve(null);
    if (!lastFirst) {
      await new Promise((resolve) => setTimeout(resolve, 20));
      expect(order).toEqual([]);
      lastEvent();
    }
    await writing;

    expect(order).toEqual([`disconnect ${reason}`, reply ? `write rejected ${reply}` : "write resolved"]);
    expect(disconnects).toHaveLength(1);
    expect(disconnects[0]?.device).toBe(device);
    expect(device.opened).toBe(false);
    expect(core.subscribers.size).toBe(0);
    expect(core.commands().filter((command) => command === "hid_close")).toHaveLength(1);
  });

  // A command that got no answer says nothing of why the session ended: the core's event does.
  it("holds the last event no longer than the deadline of the command in flight", async () => {
    vi.useFakeTimers();
    const { device, core, disconnects } = await openDevice();
    core.answers.hid_write = () => new Promise(() => {});
    const writing = rejection(device.sendReport(1, new Uint8Array(63)));
    core.emit({ session: 7, reportId: 0, data: [], disconnected: true, error: null });
    await vi.advanceTimersByTimeAsync(2999);
    expect(disconnects).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(await writing).toBe("HID_WRITE_TIMEOUT");
    expect(disconnects.map((disconnect) => disconnect.error)).toEqual([undefined]);
  });

  it("holds the last event until every command in flight has settled", async () => {
    const { device, core, disconnects } = await openDevice(FEATURE_KEYBOARD);
    const write = deferred<unknown>();
    const read = deferred<unknown>();
    core.answers.hid_write_feature = () => write.promise;
    core.answers.hid_read_feature = () => read.promise;
    const results = Promise.allSettled([device.sendFeatureReport(0, [1]), device.receiveFeatureReport(0)]);
    core.emit({ session: 7, reportId: 0, data: [], disconnected: true, error: null });
    write.resolve(null);
    await vi.waitFor(() => expect(core.commands()).toContain("hid_close"));
    expect(disconnects).toEqual([]);
    read.reject("HID_IO");
    await results;
    expect(disconnects.map((disconnect) => disconnect.error)).toEqual(["HID_IO"]);
  });

  // The core refuses a command that reaches it after the session ended by itself, and emits the
  // session's last event on another channel, which may come later. The disconnect tells what the
  // core said of the end, not what the late command was told.
  it.each([
    { code: "HID_QUEUE_UNAVAILABLE", error: null, reason: undefined },
    { code: "HID_STALE_SESSION", error: null, reason: undefined },
    { code: "HID_WRITE_TIMEOUT", error: null, reason: undefined },
    { code: "HID_QUEUE_UNAVAILABLE", error: "HID_PLAYBACK_INTERRUPTED", reason: "HID_PLAYBACK_INTERRUPTED" },
  ])("a write refused with $code waits for a late last event with error $error", async ({ code, error, reason }) => {
    vi.useFakeTimers();
    const { device, core, hid, disconnects } = await openDevice();
    core.answers.hid_write = () => Promise.reject(code);
    const order: string[] = [];
    hid.addEventListener("disconnect", (disconnect) => order.push(`disconnect ${disconnect.error}`));
    const writing = device.sendReport(1, new Uint8Array(63)).catch((failure: Error) => order.push(`write rejected ${failure.message}`));
    await vi.advanceTimersByTimeAsync(SESSION_END_WAIT_MS - 100);
    expect(order).toEqual([]);
    expect(device.opened).toBe(true);
    core.emit({ session: 7, reportId: 0, data: [], disconnected: true, error });
    await vi.advanceTimersByTimeAsync(0);
    await writing;
    expect(order).toEqual([`disconnect ${reason}`, `write rejected ${code}`]);
    expect(disconnects).toHaveLength(1);
    expect(device.opened).toBe(false);
    expect(core.commands().filter((command) => command === "hid_close")).toHaveLength(1);
  });

  // A full queue, or a device failure the core does not end the session on, is no end: after the
  // short wait the failure ends the session with its own code, and nothing comes of a late event.
  it.each(["HID_QUEUE_UNAVAILABLE", "HID_IO"])("%s without a last event keeps its code", async (code) => {
    vi.useFakeTimers();
    const { device, core, disconnects } = await openDevice();
    core.answers.hid_write = () => Promise.reject(code);
    const writing = rejection(device.sendReport(1, new Uint8Array(63)));
    await vi.advanceTimersByTimeAsync(SESSION_END_WAIT_MS - 1);
    expect(disconnects).toEqual([]);
    expect(core.commands()).not.toContain("hid_close");
    await vi.advanceTimersByTimeAsync(1);
    expect(await writing).toBe(code);
    expect(disconnects.map((disconnect) => disconnect.error)).toEqual([code]);
    expect(core.commands()).toEqual(["hid_write", "hid_close"]);
    core.emit({ session: 7, reportId: 0, data: [], disconnected: true, error: null });
    expect(disconnects).toHaveLength(1);
  });

  // The core cannot tell a failed write from an unplug; the listing can. A failed write whose
  // session then ended without a reason, on a keyboard no longer listed, is an unplug.
  it.each([
    { name: "the keyboard gone from the listing", lastFirst: true, listing: async () => [FEATURE_KEYBOARD], reason: undefined },
    { name: "the keyboard gone, the last event after the reply", lastFirst: false, listing: async () => [FEATURE_KEYBOARD], reason: undefined },
    { name: "the keyboard still listed", lastFirst: true, listing: async () => [WIN60], reason: "HID_IO" },
    { name: "the keyboard still listed, the last event after the reply", lastFirst: false, listing: async () => [WIN60], reason: "HID_IO" },
    { name: "no listing to be had", lastFirst: true, listing: () => Promise.reject("HID_IO"), reason: "HID_IO" },
    { name: "a listing that is no list", lastFirst: true, listing: async () => ({ id: WIN60.id }), reason: "HID_IO" },
  ])("a write failed with HID_IO: $name", async ({ lastFirst, listing, reason }) => {
    const { device, core, disconnects } = await openDevice();
    core.answers.hid_list = listing;
    const answer = deferred<unknown>();
    core.answers.hid_write = () => answer.promise;
    const writing = rejection(device.sendReport(1, new Uint8Array(63)));
    const lastEvent = () => core.emit({ session: 7, reportId: 0, data: [], disconnected: true, error: null });
    if (lastFirst) lastEvent();
    answer.reject("HID_IO");
    if (!lastFirst) {
      await new Promise((resolve) => setTimeout(resolve, 20));
      lastEvent();
    }
    expect(await writing).toBe("HID_IO");
    expect(disconnects).toHaveLength(1);
    expect(disconnects[0]?.error).toBe(reason);
    expect(core.commands().filter((command) => command === "hid_close")).toHaveLength(1);
    expect(core.commands()).toContain("hid_list");
  });

  it("waits for the listing no longer than the deadline, and keeps the write's code", async () => {
    vi.useFakeTimers();
    const { device, core, disconnects } = await openDevice();
    core.answers.hid_list = () => new Promise(() => {});
    core.answers.hid_write = () => Promise.reject("HID_IO");
    const writing = rejection(device.sendReport(1, new Uint8Array(63)));
    core.emit({ session: 7, reportId: 0, data: [], disconnected: true, error: null });
    await vi.advanceTimersByTimeAsync(2999);
    expect(disconnects).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(await writing).toBe("HID_IO");
    expect(disconnects.map((disconnect) => disconnect.error)).toEqual(["HID_IO"]);
  });

  it("refuses commands of a closed device without calling the core", async () => {
    const { device, core, hid } = await chosenDevice(FEATURE_KEYBOARD);
    core.calls.length = 0;
    expect(await rejection(device.sendReport(0, [1]))).toBe("Device is closed.");
    expect(await rejection(device.sendFeatureReport(0, [1]))).toBe("Device is closed.");
    expect(await rejection(device.receiveFeatureReport(0))).toBe("Device is closed.");
    await device.stopStreaming();
    await hid.stopStreaming();
    expect(core.calls).toEqual([]);
  });

  it("stops the current device's stream through the hid object", async () => {
    const { hid, core } = await openDevice();
    await hid.stopStreaming();
    expect(core.calls).toEqual([{ command: "hid_stop_stream", args: { session: 7 } }]);
    await new DesktopHid(core.bridge, async () => null).stopStreaming();
  });
});

describe("input", () => {
  function collect(device: DesktopHidDevice) {
    const reports: { reportId: number; data: number[] }[] = [];
    device.addEventListener("inputreport", (event) => {
      expect(event).toBeInstanceOf(HidInputReportEvent);
      reports.push({ reportId: event.reportId, data: [...new Uint8Array(event.data.buffer)] });
    });
    return reports;
  }

  it("fires inputreport for a declared report of the open session, on a copy", async () => {
    const { device, core } = await openDevice();
    const reports = collect(device);
    const data = [0x07, 0x01, ...new Array<number>(61).fill(0xaa)];
    core.emit({ session: 7, reportId: 1, data });
    data[0] = 0;
    expect(reports).toEqual([{ reportId: 1, data: [0x07, 0x01, ...new Array<number>(61).fill(0xaa)] }]);
  });

  it.each([
    ["another session", { session: 8, reportId: 1, data: new Array<number>(63).fill(0) }],
    ["a length other than the declared one", { reportId: 1, data: new Array<number>(62).fill(0) }],
    ["an undeclared report id", { reportId: 2, data: new Array<number>(63).fill(0) }],
    ["a value that is not a byte", { reportId: 1, data: [300, ...new Array<number>(62).fill(0)] }],
  ])("fires nothing for %s", async (_name, payload) => {
    const { device, core } = await openDevice();
    const reports = collect(device);
    core.emit(payload);
    expect(reports).toEqual([]);
  });

  it("fires nothing while the open waits for its session", async () => {
    const { device, core } = await chosenDevice();
    const reports = collect(device);
    const session = deferred<number>();
    core.answers.hid_open = () => session.promise;
    const opening = device.open();
    await vi.waitFor(() => expect(core.commands()).toContain("hid_open"));
    core.emit({ session: 7, reportId: 1, data: new Array<number>(63).fill(0) });
    session.resolve(7);
    await opening;
    expect(reports).toEqual([]);
  });

  it.each([
    ["with the core's error", "HID_PLAYBACK_INTERRUPTED", "HID_PLAYBACK_INTERRUPTED"],
    ["without an error", null, undefined],
  ])("ends the session when the core closes it, %s", async (_name, error, reason) => {
    const { device, core, disconnects } = await openDevice();
    const reports = collect(device);
    core.emit({ session: 7, reportId: 0, data: [], disconnected: true, error });
    expect(device.opened).toBe(false);
    expect(core.subscribers.size).toBe(0);
    expect(disconnects).toHaveLength(1);
    expect(disconnects[0]?.device).toBe(device);
    expect(disconnects[0]?.error).toBe(reason);
    expect("error" in (disconnects[0] ?? {})).toBe(reason !== undefined);
    expect(reports).toEqual([]);
    await vi.waitFor(() => expect(core.calls).toEqual([{ command: "hid_close", args: { session: 7 } }]));
  });
});
