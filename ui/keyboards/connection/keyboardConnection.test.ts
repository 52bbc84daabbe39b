import { describe, expect, it, vi } from "vitest";
import { DesktopHid, DesktopHidDevice, HidConnectionEvent, type DesktopHidBridge } from "../../device/desktopHid";
import type { HidCollection, HidDeviceEntry } from "../../device/hidTypes";
import { deferred } from "../../testing/deferred";
import type { AdapterEvent, AdapterListener, ConnectionEvent, KeyboardAdapter } from "../adapters/types";
import * as models from "../models";
import type { KeyboardModel } from "../models";
import { hidCollection, hidReport } from "../testing/fakeHid";
import type { AdapterKind, KeyboardIdentity } from "./adapterChoice";
import { KeyboardConnection } from "./keyboardConnection";
import type { IdentityProbe, KeyboardDrivers } from "./keyboardDrivers";

const UNSUPPORTED_MODEL =
  "Chưa xác định được mẫu bàn phím được hỗ trợ. Hãy chọn AULA WIN60HE, WIN68 HE thường, WIN60 SE, F75 thường, S75 Pro, MAD60 HE thường (105D/1054), MAD60 HE V2, HERO68 HE hoặc GravaStar K1 thường ở chế độ có dây; đầu thu 2.4G chưa được hỗ trợ.";
const NO_KEYBOARD_CHOSEN = "Bạn chưa chọn bàn phím. Bấm kết nối USB để thử lại.";
const CLOSED = "Kết nối đã đóng.";

// ---- Interfaces as the core lists them ----

const INTERFACES = {
  newStar: hidCollection(0xff87, 0x0020, { inputReports: [hidReport(6, 63)], outputReports: [hidReport(6, 63)] }),
  win60He: hidCollection(0xff1b, 0x0091, { inputReports: [hidReport(1, 63)], outputReports: [hidReport(1, 63)] }),
  win60Se: hidCollection(0xff00, 0x0001, { inputReports: [hidReport(0, 64)], outputReports: [hidReport(0, 64)] }),
  k1: hidCollection(0xff00, 0x0001, { featureReports: [hidReport(6, 519)] }),
  // Feature report 6 declared without items: an F75, never a K1.
  f75Bare: hidCollection(0xff00, 0x0001, { featureReports: [{ reportId: 6, items: [] }] }),
  s75: hidCollection(0xff13, 0x0001, { featureReports: [hidReport(0, 64)] }),
  mad60: hidCollection(0xff60, 0x0061, { outputReports: [hidReport(0, 32)], inputReports: [hidReport(0, 32)] }),
  hero68: hidCollection(0xff60, 0x0061, { outputReports: [hidReport(9, 63)], inputReports: [hidReport(9, 63)] }),
};

let nextId = 1;
function entry(vendorId: number, productId: number, productName: string, ...collections: HidCollection[]): HidDeviceEntry {
  return { id: (nextId++).toString(16).padStart(16, "0"), productName, vendorId, productId, collections };
}

// ---- The core behind the facade's bridge ----

function fakeCore(entries: HidDeviceEntry[]) {
  const commands: { command: string; args: Record<string, unknown> }[] = [];
  const refusals = new Map<string, string>();
  let session = 40;
  const bridge: DesktopHidBridge = {
    async invoke(command, args) {
      commands.push({ command, args });
      const refusal = refusals.get(command);
      if (refusal) throw refusal;
      if (command === "hid_list") return structuredClone(entries);
      if (command === "hid_open") return ++session;
      return null;
    },
    listen: async () => () => {},
  };
  return { bridge, commands, refusals, names: () => commands.map((call) => call.command) };
}

// ---- Adapters that log what the manager asks of them ----

class FakeAdapter implements KeyboardAdapter {
  readonly calls: string[] = [];
  readonly listeners = new Set<AdapterListener>();
  state: AdapterEvent["state"] = "disconnected";
  device: DesktopHidDevice | undefined;
  // What connect does after announcing "opening"; by default it opens the device.
  connectWith: (device: DesktopHidDevice) => Promise<void> = (device) => device.open();
  private cancel: ((error: Error) => void) | undefined;

  constructor(readonly kind: AdapterKind) {}

  get connected() {
    return this.device?.opened === true && ["connected", "streaming", "releasing"].includes(this.state);
  }
  get streaming() {
    return this.state === "streaming";
  }
  subscribe(listener: AdapterListener) {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }
  announce(state: AdapterEvent["state"], error?: string) {
    this.state = state;
    const event: AdapterEvent = { state, connected: this.connected };
    if (error !== undefined) event.error = error;
    for (const listener of [...this.listeners]) listener(event);
  }
  async connect(device: DesktopHidDevice) {
    this.calls.push("connect");
    this.device = device;
    this.announce("opening");
    try {
      await new Promise<void>((resolve, reject) => {
        this.cancel = reject;
        this.connectWith(device).then(resolve, reject);
      });
    } catch (error) {
      await device.close();
      this.announce("disconnected", (error as Error).message);
      throw error;
    }
    this.announce("connected");
  }
  async beginStream() {
    this.calls.push("beginStream");
    this.announce("streaming");
  }
  pushFrame(frame: Uint8Array) {
    this.calls.push(`pushFrame ${frame.length}`);
  }
  async stop() {
    this.calls.push("stop");
    if (this.state === "streaming") this.announce("connected");
  }
  async disconnect() {
    this.calls.push("disconnect");
    this.cancel?.(new Error("Đã ngắt kết nối."));
    await this.device?.close();
    this.announce("disconnected");
  }
  async dispose() {
    this.calls.push("dispose");
    this.listeners.clear();
    await this.disconnect();
  }
}

function setup(
  entries: HidDeviceEntry[],
  options: {
    probe?: IdentityProbe;
    choose?: (offered: readonly HidDeviceEntry[]) => Promise<{ id: string } | null>;
    // Called on each adapter as it is created, before the manager connects it.
    prepare?: (adapter: FakeAdapter) => void;
  } = {},
) {
  const core = fakeCore(entries);
  const hid = new DesktopHid(core.bridge, options.choose ?? (async (offered) => offered[0] ?? null));
  const adapters: FakeAdapter[] = [];
  const factories: Partial<Record<AdapterKind, (hid: DesktopHid) => KeyboardAdapter>> = {};
  const kinds: AdapterKind[] = [
    "Nova75Adapter", "NewStarAdapter", "K1Adapter", "Win60SeAdapter", "Hero68Adapter",
    "Mad60OriginalAdapter", "Mad60V2Adapter", "S75ProAdapter", "F75Adapter", "Win60HeAdapter",
  ];
  for (const kind of kinds) {
    factories[kind] = (given) => {
      expect(given).toBe(hid);
      const adapter = new FakeAdapter(kind);
      options.prepare?.(adapter);
      adapters.push(adapter);
      return adapter;
    };
  }
  const probe = options.probe ?? vi.fn<IdentityProbe>(async () => "aula-f75");
  const drivers: KeyboardDrivers = { adapters: factories, probeIdentity: probe };
  const connection = new KeyboardConnection(hid, drivers);
  const events: ConnectionEvent[] = [];
  connection.subscribe((event) => events.push(event));
  return { core, hid, connection, adapters, events, probe };
}

const states = (events: ConnectionEvent[]) => events.map((event) => event.state);

describe("choosing the adapter and the model", () => {
  const cases: [string, HidDeviceEntry, AdapterKind, KeyboardModel, KeyboardIdentity?][] = [
    ["a Nova75", entry(0x0c45, 0x800a, " aula-nova75 ", INTERFACES.s75), "Nova75Adapter", models.NOVA75_MODEL],
    ["a New Star board", entry(0x28e9, 0x32bd, "MAD 60 V2", INTERFACES.newStar), "NewStarAdapter", models.NEWSTAR_MODEL],
    ["a New Star board 3256", entry(0x28e9, 0x3256, "MAD 60 V2", INTERFACES.newStar), "NewStarAdapter", models.NEWSTAR_3256_MODEL],
    ["a WIN60 HE", entry(0x2e3c, 0xc365, "AULA WIN60 HE", INTERFACES.win60He), "Win60HeAdapter", models.WIN60_MODEL],
    ["a WIN68 HE", entry(0x2e3c, 0xc365, "AULA WIN68 HE", INTERFACES.win60He), "Win60HeAdapter", models.WIN68_MODEL],
    ["a WIN68 HE under its chip name", entry(0x2e3c, 0xc365, "SI2828 HE ARGB", INTERFACES.win60He), "Win60HeAdapter", models.WIN68_MODEL],
    ["a WIN68 HE under the other chip name", entry(0x2e3c, 0xc365, "SI2828KZ HE-ARGB", INTERFACES.win60He), "Win60HeAdapter", models.WIN68_MODEL],
    ["a WIN60 HE named plainly", entry(0x2e3c, 0xc365, "Gaming Keyboard", INTERFACES.win60He), "Win60HeAdapter", models.WIN60_MODEL],
    ["a WIN60 SE", entry(0x38a6, 0x291a, "WIN60 SE", INTERFACES.win60Se), "Win60SeAdapter", models.WIN60_SE_MODEL],
    ["an F75 by name", entry(0x258a, 0x010c, "AULA F75", INTERFACES.k1), "F75Adapter", models.F75_MODEL],
    ["an F75 declaring no items", entry(0x258a, 0x010c, "f75", INTERFACES.f75Bare), "F75Adapter", models.F75_MODEL],
    ["a K1 with the F75's id, by name", entry(0x258a, 0x010c, "GravaStar Mercury K1", INTERFACES.k1), "K1Adapter", models.K1_MODEL],
    ["a generic 010C that says it is a K1", entry(0x258a, 0x010c, "USB Keyboard", INTERFACES.k1), "K1Adapter", models.K1_MODEL, "gravastar-k1"],
    ["a generic 010C that says it is an F75", entry(0x258a, 0x010c, "  Gaming   keyboard ", INTERFACES.k1), "F75Adapter", models.F75_MODEL, "aula-f75"],
    ["a K1 of any name", entry(0x258a, 0x0294, "Mystery Board", INTERFACES.k1), "K1Adapter", models.K1_MODEL],
    ["an S75 Pro", entry(0x0c45, 0x800a, "AULA S75 Pro", INTERFACES.s75), "S75ProAdapter", models.S75_PRO_MODEL],
    ["an S75 Pro spelt together", entry(0x0c45, 0x800a, "S75_-PRO", INTERFACES.s75), "S75ProAdapter", models.S75_PRO_MODEL],
    ["an S75 Pro under a generic name", entry(0x0c45, 0x800a, "USB-HID Keyboard", INTERFACES.s75), "S75ProAdapter", models.S75_PRO_MODEL],
    ["a MAD60 HE", entry(0x373b, 0x105d, "MAD60 HE", INTERFACES.mad60), "Mad60OriginalAdapter", models.MAD60_MODEL],
    ["a MAD60 HE RGB", entry(0x373b, 0x1054, "MAD60 HE", INTERFACES.mad60), "Mad60OriginalAdapter", models.MAD60_RGB_MODEL],
    ["a MAD60 HE V2", entry(0x373b, 0x1120, "MAD60 HE V2", INTERFACES.mad60), "Mad60V2Adapter", models.MAD60_V2_MODEL],
    ["a HERO68 HE", entry(0x372e, 0x103e, "HERO68 HE", INTERFACES.hero68), "Hero68Adapter", models.HERO68_MODEL],
  ];

  it.each(cases)("%s", async (_, device, kind, model, identity) => {
    const probe = vi.fn<IdentityProbe>(async () => identity ?? "aula-f75");
    const { connection, adapters, events } = setup([device], { probe });
    await connection.connect();

    expect(adapters.map((adapter) => adapter.kind)).toEqual([kind]);
    expect(connection.adapter).toBe(adapters[0]);
    expect(connection.keyboard).toBe(model);
    expect(connection.connected).toBe(true);
    expect(adapters[0]?.device?.info.id).toBe(device.id);
    // The probe runs exactly for a 258A:010C interface with a generic name.
    expect(probe).toHaveBeenCalledTimes(identity ? 1 : 0);
    expect(events).toEqual([
      { state: "choosing", connected: false },
      { state: "opening", connected: false },
      { state: "connected", connected: true, model },
    ]);
  });

  const refused: [string, HidDeviceEntry][] = [
    ["a WIN68 HE Pro", entry(0x2e3c, 0xc365, "AULA WIN68 HE Pro", INTERFACES.win60He)],
    ["a WIN60 HE interface without output report 1", entry(0x2e3c, 0xc365, "AULA WIN60 HE", hidCollection(0xff1b, 0x91, { outputReports: [hidReport(2, 63)] }))],
    ["an S75 Pro Max", entry(0x0c45, 0x800a, "AULA S75 Pro Max", INTERFACES.s75)],
    ["an F75 Max", entry(0x258a, 0x010c, "AULA F75 Max", INTERFACES.k1)],
    ["a generic 010C named USB-HID Keyboard", entry(0x258a, 0x010c, "USB-HID Keyboard", INTERFACES.k1)],
    ["a K1 Pro", entry(0x258a, 0x0294, "GravaStar K1 Pro", INTERFACES.k1)],
    ["a K1 Lite with the F75's id", entry(0x258a, 0x010c, "GravaStar K1-Lite", INTERFACES.k1)],
    ["a MAD60 HE whose output report is the wrong size", entry(0x373b, 0x105d, "MAD60 HE", hidCollection(0xff60, 0x61, { outputReports: [hidReport(0, 63)] }))],
    ["a HERO68 HE without its input report", entry(0x372e, 0x103e, "HERO68 HE", hidCollection(0xff60, 0x61, { outputReports: [hidReport(9, 63)] }))],
    ["a New Star board with short reports", entry(0x28e9, 0x32bd, "MAD 60 V2", hidCollection(0xff87, 0x20, { inputReports: [hidReport(6, 32)], outputReports: [hidReport(6, 32)] }))],
    ["a WIN60 SE without its input report", entry(0x38a6, 0x291a, "WIN60 SE", hidCollection(0xff00, 0x01, { outputReports: [hidReport(0, 64)] }))],
  ];

  it.each(refused)("refuses %s as an unsupported model", async (_, device) => {
    const { connection, adapters, events } = setup([device]);
    await expect(connection.connect()).rejects.toThrow(UNSUPPORTED_MODEL);
    expect(adapters).toEqual([]);
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false, error: UNSUPPORTED_MODEL });
  });

  it("offers the chooser the eleven interfaces in their order", async () => {
    const { hid, connection } = setup([entry(0x2e3c, 0xc365, "AULA WIN60 HE", INTERFACES.win60He)]);
    const request = vi.spyOn(hid, "requestDevice");
    await connection.connect();
    expect(request).toHaveBeenCalledWith({
      filters: [
        { vendorId: 0x28e9, productId: 0x32bd, usagePage: 0xff87, usage: 0x0020 },
        { vendorId: 0x28e9, productId: 0x3256, usagePage: 0xff87, usage: 0x0020 },
        { vendorId: 0x2e3c, productId: 0xc365, usagePage: 0xff1b, usage: 0x0091 },
        { vendorId: 0x38a6, productId: 0x291a, usagePage: 0xff00, usage: 0x0001 },
        { vendorId: 0x258a, productId: 0x010c, usagePage: 0xff00 },
        { vendorId: 0x0c45, productId: 0x800a, usagePage: 0xff13, usage: 0x0001 },
        { vendorId: 0x373b, productId: 0x1054, usagePage: 0xff60, usage: 0x0061 },
        { vendorId: 0x373b, productId: 0x105d, usagePage: 0xff60, usage: 0x0061 },
        { vendorId: 0x373b, productId: 0x1120, usagePage: 0xff60, usage: 0x0061 },
        { vendorId: 0x372e, productId: 0x103e, usagePage: 0xff60, usage: 0x0061 },
        { vendorId: 0x258a, productId: 0x0294, usagePage: 0xff00 },
      ],
    });
  });

  it("refuses a generic 010C interface that lacks the K1's feature report before asking it anything", async () => {
    const text = "Giao diện USB của bàn phím này chưa được hỗ trợ. Hãy thu thập thông tin USB để kiểm tra.";
    const { connection, adapters, probe, core } = setup([entry(0x258a, 0x010c, "USB Keyboard", INTERFACES.f75Bare)]);
    await expect(connection.connect()).rejects.toThrow(text);
    expect(probe).not.toHaveBeenCalled();
    expect(adapters).toEqual([]);
    expect(core.names()).not.toContain("hid_open");
    expect(connection.error).toBe(text);
  });

  it("passes a failed identity probe on", async () => {
    const text = "Bàn phím chưa phản hồi nhận dạng. Hãy đóng driver khác và thử lại qua USB.";
    const { connection, adapters, events } = setup([entry(0x258a, 0x010c, "USB Keyboard", INTERFACES.k1)], {
      probe: async () => {
        throw new Error(text);
      },
    });
    await expect(connection.connect()).rejects.toThrow(text);
    expect(adapters).toEqual([]);
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false, error: text });
  });
});

describe("connecting", () => {
  const WIN60 = entry(0x2e3c, 0xc365, "AULA WIN60 HE", INTERFACES.win60He);

  it("fails without the desktop program's HID service", async () => {
    await expect(new KeyboardConnection(undefined).connect()).rejects.toThrow(
      "Hãy dùng Chrome hoặc Edge trên máy tính để kết nối USB.",
    );
  });

  it("publishes a cancelled chooser as a failure", async () => {
    const { connection, events, adapters } = setup([WIN60], { choose: async () => null });
    await expect(connection.connect()).rejects.toThrow(NO_KEYBOARD_CHOSEN);
    expect(events).toEqual([
      { state: "choosing", connected: false },
      { state: "disconnected", connected: false, error: NO_KEYBOARD_CHOSEN },
    ]);
    expect(adapters).toEqual([]);
  });

  it("passes the facade's own failure on", async () => {
    const { connection, events } = setup([]);
    const text = "Không tìm thấy bàn phím được hỗ trợ. Cắm cáp USB và đóng driver RGB khác.";
    await expect(connection.connect()).rejects.toThrow(text);
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false, error: text });
  });

  it("refuses a second connect while one runs, and does nothing when already connected", async () => {
    const chosen = deferred<{ id: string } | null>();
    const { connection, events } = setup([WIN60], { choose: () => chosen.promise });
    const first = connection.connect();
    await expect(connection.connect()).rejects.toThrow("Kết nối bàn phím chưa sẵn sàng.");
    chosen.resolve({ id: WIN60.id });
    await first;
    const published = events.length;
    await connection.connect();
    expect(events).toHaveLength(published);
  });

  it("disposes of the previous adapter before choosing again", async () => {
    const { connection, adapters, events } = setup([WIN60]);
    await connection.connect();
    await connection.disconnect();
    const first = adapters[0];
    expect(connection.adapter).toBe(first);
    expect(connection.keyboard).toBe(models.WIN60_MODEL);

    const order: string[] = [];
    connection.subscribe((event) => order.push(`event ${event.state}`));
    const dispose = first!.dispose.bind(first);
    first!.dispose = async () => {
      order.push("dispose first adapter");
      await dispose();
    };
    await connection.connect();
    expect(order.slice(0, 2)).toEqual(["dispose first adapter", "event choosing"]);
    expect(adapters).toHaveLength(2);
    expect(connection.adapter).toBe(adapters[1]);
    expect(states(events).slice(-3)).toEqual(["choosing", "opening", "connected"]);
  });

  it("keeps a failed adapter current and publishes its failure once more, without text given", async () => {
    const { connection, adapters, events } = setup([WIN60], {
      prepare: (adapter) => {
        adapter.connectWith = async () => {
          throw new Error("");
        };
      },
    });
    await expect(connection.connect()).rejects.toThrow("Không kết nối được bàn phím.");
    expect(connection.adapter).toBe(adapters[0]);
    expect(connection.keyboard).toBe(models.WIN60_MODEL);
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false, error: "Không kết nối được bàn phím." });
  });
});

describe("the sticky error and the model on events", () => {
  it("keeps the last failure through plain disconnects until another state", async () => {
    const device = entry(0x2e3c, 0xc365, "AULA WIN60 HE", INTERFACES.win60He);
    const { connection, adapters, events, core } = setup([device]);
    core.refusals.set("hid_open", "HID_DEVICE_UNAVAILABLE");
    await expect(connection.connect()).rejects.toThrow("HID_DEVICE_UNAVAILABLE");
    // The adapter announced its failure, then the manager published it again.
    expect(events).toEqual([
      { state: "choosing", connected: false },
      { state: "opening", connected: false },
      { state: "disconnected", connected: false, error: "HID_DEVICE_UNAVAILABLE" },
      { state: "disconnected", connected: false, error: "HID_DEVICE_UNAVAILABLE" },
    ]);

    // A plain "disconnected" keeps it.
    await connection.disconnect();
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false, error: "HID_DEVICE_UNAVAILABLE" });
    expect(connection.error).toBe("HID_DEVICE_UNAVAILABLE");

    // The next connect's first event clears it; every connected event carries the model.
    core.refusals.clear();
    events.length = 0;
    await connection.connect();
    expect(events).toEqual([
      { state: "choosing", connected: false },
      { state: "opening", connected: false },
      { state: "connected", connected: true, model: models.WIN60_MODEL },
    ]);
    expect(connection.error).toBeUndefined();
    await connection.beginStream();
    expect(events.at(-1)).toEqual({ state: "streaming", connected: true, model: models.WIN60_MODEL });

    // An unplug while streaming: the adapter's error becomes sticky.
    adapters[1]!.announce("disconnected", "HID_IO");
    await connection.disconnect();
    expect(events.slice(-2)).toEqual([
      { state: "disconnected", connected: false, error: "HID_IO" },
      { state: "disconnected", connected: false, error: "HID_IO" },
    ]);
  });

  // Any event of another state than "disconnected" ends the failure, not only the next choice.
  it.each([
    ["opening", undefined],
    ["connected", undefined],
    ["configuring", undefined],
    ["streaming", undefined],
    ["releasing", undefined],
    ["choosing", undefined],
    ["disconnected", "HID_IO"],
  ] as const)("after a failure, an adapter event %s gives the sticky error %s", async (state, sticky) => {
    const { connection, adapters, events } = setup([entry(0x2e3c, 0xc365, "AULA WIN60 HE", INTERFACES.win60He)]);
    await connection.connect();
    const adapter = adapters[0]!;
    adapter.announce("disconnected", "HID_IO");
    expect(connection.error).toBe("HID_IO");
    adapter.announce(state);
    expect(connection.error).toBe(sticky);
    expect(events.at(-1)?.error).toBe(sticky);
    expect("error" in events.at(-1)!).toBe(sticky !== undefined);
    // A later failure replaces it.
    adapter.announce("disconnected", "HID_WRITE_TIMEOUT");
    expect(connection.error).toBe("HID_WRITE_TIMEOUT");
  });

  it("tells every listener in the order they subscribed, and not after they leave", async () => {
    const { connection } = setup([entry(0x2e3c, 0xc365, "AULA WIN60 HE", INTERFACES.win60He)]);
    const heard: string[] = [];
    const leave = connection.subscribe((event) => heard.push(`a ${event.state}`));
    connection.subscribe((event) => heard.push(`b ${event.state}`));
    await connection.connect();
    leave();
    await connection.disconnect();
    expect(heard).toEqual([
      "a choosing", "b choosing", "a opening", "b opening", "a connected", "b connected", "b disconnected",
    ]);
  });
});

describe("streaming and stopping", () => {
  const WIN60 = entry(0x2e3c, 0xc365, "AULA WIN60 HE", INTERFACES.win60He);

  it("refuses to stream before a keyboard is connected", async () => {
    const { connection } = setup([WIN60]);
    await expect(connection.beginStream()).rejects.toThrow("Hãy kết nối bàn phím trước.");
  });

  it("hands frames to the adapter and stops with the core's stream stop after the adapter's", async () => {
    const { connection, adapters, core } = setup([WIN60]);
    await connection.connect();
    await connection.beginStream();
    expect(connection.streaming).toBe(true);
    connection.pushFrame(new Uint8Array(396));
    await connection.stop();

    expect(adapters[0]?.calls).toEqual(["connect", "beginStream", "pushFrame 396", "stop"]);
    const stopStream = core.commands.filter((call) => call.command === "hid_stop_stream");
    const session = core.commands.find((call) => call.command === "hid_open");
    expect(stopStream).toHaveLength(1);
    expect(stopStream[0]?.args).toEqual({ session: 41 });
    expect(session).toBeDefined();
    expect(connection.streaming).toBe(false);
    expect(connection.connected).toBe(true);
  });

  it("sends the stream stop also when nothing streams", async () => {
    const { connection, core } = setup([WIN60]);
    await connection.connect();
    await connection.stop();
    await connection.stop();
    expect(core.names().filter((name) => name === "hid_stop_stream")).toHaveLength(2);
  });

  it("fails the stop with the core's refusal, which ends the session as a disconnect", async () => {
    const { connection, hid, core } = setup([WIN60]);
    await connection.connect();
    const disconnects: HidConnectionEvent[] = [];
    hid.addEventListener("disconnect", (event) => disconnects.push(event));
    core.refusals.set("hid_stop_stream", "HID_BUSY");
    await expect(connection.stop()).rejects.toThrow("HID_BUSY");
    expect(disconnects.map((event) => event.error)).toEqual(["HID_BUSY"]);
    expect(core.names().at(-1)).toBe("hid_close");
  });

  it("still sends the stream stop when the adapter's stop fails, and reports the adapter's failure", async () => {
    const { connection, adapters, core } = setup([WIN60]);
    await connection.connect();
    adapters[0]!.stop = async () => {
      throw new Error("HID_WRITE_TIMEOUT");
    };
    await expect(connection.stop()).rejects.toThrow("HID_WRITE_TIMEOUT");
    expect(core.names()).toContain("hid_stop_stream");
  });
});

describe("dispose", () => {
  const WIN60 = entry(0x2e3c, 0xc365, "AULA WIN60 HE", INTERFACES.win60He);

  it("during the device choice ends that connect without creating an adapter", async () => {
    const chosen = deferred<{ id: string } | null>();
    let asked = false;
    const { connection, adapters } = setup([WIN60], {
      choose: () => {
        asked = true;
        return chosen.promise;
      },
    });
    const connect = connection.connect();
    await vi.waitFor(() => expect(asked).toBe(true));
    await connection.dispose();
    chosen.resolve({ id: WIN60.id });
    await expect(connect).rejects.toThrow(CLOSED);
    expect(adapters).toEqual([]);
    await expect(connection.connect()).rejects.toThrow("Kết nối bàn phím chưa sẵn sàng.");
  });

  it("during the adapter's connect closes the device and ends that connect", async () => {
    const answer = deferred<void>();
    const { connection, adapters, core, events } = setup([WIN60], {
      prepare: (adapter) => {
        adapter.connectWith = async (device) => {
          await device.open();
          await answer.promise;
        };
      },
    });
    const connect = connection.connect();
    await vi.waitFor(() => expect(core.names()).toContain("hid_open"));
    const adapter = adapters[0]!;

    await connection.dispose();
    await expect(connect).rejects.toThrow(CLOSED);
    expect(adapter.calls).toContain("dispose");
    expect(adapter.device?.opened).toBe(false);
    expect(core.names().at(-1)).toBe("hid_close");
    expect(connection.adapter).toBeUndefined();
    expect(connection.keyboard).toBeUndefined();
    expect(connection.connected).toBe(false);

    // Nobody hears anything after the dispose, and frames go nowhere.
    const heard = events.length;
    answer.resolve();
    connection.pushFrame(new Uint8Array(396));
    await Promise.resolve();
    expect(events).toHaveLength(heard);
    expect(adapter.calls.filter((call) => call.startsWith("pushFrame"))).toEqual([]);
  });

  it("during an adapter connect that still succeeds disposes of that adapter", async () => {
    const answer = deferred<void>();
    const { connection, adapters, core } = setup([WIN60], {
      prepare: (adapter) => {
        adapter.connectWith = async (device) => {
          await device.open();
          await answer.promise;
        };
        // An adapter that lets a connect in progress finish despite its dispose.
        adapter.dispose = async () => {
          adapter.calls.push("dispose");
          if (adapter.state !== "opening") await adapter.device?.close();
        };
      },
    });
    const connect = connection.connect();
    await vi.waitFor(() => expect(core.names()).toContain("hid_open"));
    const adapter = adapters[0]!;
    const disposed = connection.dispose();
    answer.resolve();
    await disposed;
    await expect(connect).rejects.toThrow(CLOSED);
    expect(adapter.calls.filter((call) => call === "dispose")).toHaveLength(2);
    expect(adapter.device?.opened).toBe(false);
  });

  it("during the identity probe aborts the probe", async () => {
    let signal: AbortSignal | undefined;
    const probe: IdentityProbe = (_, options) =>
      new Promise<KeyboardIdentity>((_resolve, reject) => {
        signal = options.signal;
        options.signal.addEventListener("abort", () => reject(new Error("Đã đóng kết nối bàn phím.")));
      });
    const { connection, adapters } = setup([entry(0x258a, 0x010c, "USB Keyboard", INTERFACES.k1)], { probe });
    const connect = connection.connect();
    await vi.waitFor(() => expect(signal).toBeDefined());
    await connection.dispose();
    expect(signal?.aborted).toBe(true);
    await expect(connect).rejects.toThrow(CLOSED);
    expect(adapters).toEqual([]);
  });
});

describe("an unplug during the identity probe", () => {
  it("aborts the probe at once; a disconnect of another device does not", async () => {
    let signal: AbortSignal | undefined;
    let probed: DesktopHidDevice | undefined;
    const probe: IdentityProbe = (device, options) =>
      new Promise<KeyboardIdentity>((_resolve, reject) => {
        signal = options.signal;
        probed = device;
        options.signal.addEventListener("abort", () => reject(new Error("Đã đóng kết nối bàn phím.")));
      });
    const { connection, hid, events } = setup([entry(0x258a, 0x010c, "USB Keyboard", INTERFACES.k1)], { probe });
    const connect = connection.connect();
    await vi.waitFor(() => expect(probed).toBeDefined());

    const other = new DesktopHidDevice(
      entry(0x2e3c, 0xc365, "AULA WIN60 HE", INTERFACES.win60He),
      fakeCore([]).bridge,
      1000,
      () => {},
    );
    hid.dispatchEvent(new HidConnectionEvent(other));
    expect(signal?.aborted).toBe(false);

    hid.dispatchEvent(new HidConnectionEvent(probed!));
    expect(signal?.aborted).toBe(true);
    await expect(connect).rejects.toThrow("Đã đóng kết nối bàn phím.");
    expect(events.at(-1)).toEqual({ state: "disconnected", connected: false, error: "Đã đóng kết nối bàn phím." });
  });
});
