// The connection manager over the real facade and bridge, for tests against a devhost, and what
// the adapters' devhost tests share: their set-up, the frames they play and the LED lists they
// expect back.
import { afterAll, afterEach, beforeAll, beforeEach } from "vitest";
import {
  installDevhostPage,
  sleep,
  startDevhost,
  within,
  type Devhost,
  type DevhostPage,
  type RestingOptions,
  type SimKeyboard,
  type WireEntry,
} from "../../testing/devhost";
import type { HidDeviceEntry } from "../../device/hidTypes";
import type { ConnectionEvent } from "../adapters/types";
import { buildLedFrame } from "../ledFrames";
import type { KeyboardModel, Rgb } from "../models";

// Imported only once the page points at the devhost: the bridge module picks its transport when
// it loads.
export async function connectionModules() {
  const [{ KeyboardConnection }, { DesktopHid, HidConnectionEvent }, { desktopHidBridge }] = await Promise.all([
    import("../connection/keyboardConnection"),
    import("../../device/desktopHid"),
    import("../../device/desktopHidBridge"),
  ]);
  return { KeyboardConnection, DesktopHid, HidConnectionEvent, desktopHidBridge };
}

export type ConnectionModules = Awaited<ReturnType<typeof connectionModules>>;

// A colour as the devhost's LED list writes it: "#rrggbb".
export const ledHex = ([r, g, b]: readonly [number, number, number]) =>
  `#${[r, g, b].map((value) => value.toString(16).padStart(2, "0")).join("")}`;

// A colour for every key of frame `n`, different for every key and from one frame to the next.
// With `groups`, keys whose slots are equal modulo `groups` share a colour, for keyboards that
// send one packet per colour and coarsen a frame of too many colours.
export function distinctKeyColours(model: KeyboardModel, n: number, groups?: number): Record<number, Rgb> {
  const colours: Record<number, Rgb> = {};
  for (const key of model.keys) {
    const g = groups === undefined ? key.slot : key.slot % groups;
    colours[key.id] = [(g * 3 + n) % 256, (n * 5 + 1) % 256, (g * 7 + 2 * n) % 256];
  }
  return colours;
}

// The LED list a keyboard shows for the colours: every slot in its key's colour, the slots no
// key sits on black.
export function slotColours(model: KeyboardModel, colours: Record<number, Rgb>): string[] {
  const shown = new Array<string>(model.ledSlots).fill("#000000");
  for (const key of model.keys) shown[key.slot] = ledHex(colours[key.id]!);
  return shown;
}

// Whether an LED list shows every key in its colour (slots without a key are not looked at).
export const showsKeyColours = (model: KeyboardModel, colours: Record<number, Rgb>) => (shown: readonly string[]) =>
  model.keys.every((key) => shown[key.slot] === ledHex(colours[key.id]!));

// The next "disconnected" event the manager publishes.
export function nextDisconnect(connection: {
  subscribe(listener: (event: ConnectionEvent) => void): () => void;
}): Promise<ConnectionEvent> {
  return new Promise((resolve) => {
    const unsubscribe = connection.subscribe((event) => {
      if (event.state !== "disconnected") return;
      unsubscribe();
      resolve(event);
    });
  });
}

export interface DevhostKeyboards {
  readonly host: Devhost;
  readonly page: DevhostPage;
  readonly modules: ConnectionModules;
  sim(name: string): Promise<SimKeyboard | undefined>;
  leds(name: string): Promise<string[]>;
  log(name: string): Promise<WireEntry[]>;
  option(name: string, knob: string, value: number): Promise<unknown>;
  fault(name: string, kind: "unplug" | "silent" | "error", on?: boolean): Promise<unknown>;
  // A manager over a facade of its own, whose chooser takes the entry `choose` picks (the first
  // by default), over the bridge given (the real one by default), and every event the manager
  // publishes. It is disposed of after the test, however the test ended.
  newConnection(
    choose?: (entries: readonly HidDeviceEntry[]) => HidDeviceEntry | null | undefined,
    bridge?: ConnectionModules["desktopHidBridge"],
  ): {
    connection: InstanceType<ConnectionModules["KeyboardConnection"]>;
    events: ConnectionEvent[];
  };
}

// Starts a devhost with the simulated keyboards for the enclosing describe block, points the page
// at it and loads the connection modules; stops it after the block. Each test finds every keyboard
// plugged in afresh, in its own lighting, with its fault switches off and the knobs of `resting`
// at their resting values, and leaves no manager of `newConnection` behind.
export function useDevhostKeyboards(sims: readonly string[], resting: RestingOptions = {}): DevhostKeyboards {
  let host: Devhost | undefined;
  let page: DevhostPage | undefined;
  let modules: ConnectionModules | undefined;
  const connections: { dispose(): Promise<void> }[] = [];
  beforeAll(async () => {
    host = await startDevhost(sims);
    page = installDevhostPage(host.origin);
    modules = await connectionModules();
  });
  afterAll(async () => {
    await host?.stop();
  });
  beforeEach(async () => {
    await started().host.restoreKeyboards(resting);
  });
  afterEach(async () => {
    await Promise.allSettled(connections.splice(0).map((connection) => connection.dispose()));
  });
  const started = () => {
    if (!host || !page || !modules) throw new Error("the devhost has not started");
    return { host, page, modules };
  };
  return {
    get host() {
      return started().host;
    },
    get page() {
      return started().page;
    },
    get modules() {
      return started().modules;
    },
    sim: async (name) => (await started().host.get<SimKeyboard[]>("/sim")).find((keyboard) => keyboard.name === name),
    leds: (name) => started().host.get<string[]>(`/sim/${name}/leds`),
    log: (name) => started().host.get<WireEntry[]>(`/sim/${name}/log`),
    option: (name, knob, value) => started().host.post(`/sim/${name}/option`, { name: knob, value }),
    fault: (name, kind, on = true) => started().host.post(`/sim/${name}/fault`, on ? { kind } : { kind, on: false }),
    newConnection(choose = (entries) => entries[0], bridge) {
      const { modules: loaded } = started();
      const hid = new loaded.DesktopHid(bridge ?? loaded.desktopHidBridge, async (entries) => choose(entries) ?? null);
      const connection = new loaded.KeyboardConnection(hid);
      connections.push(connection);
      const events: ConnectionEvent[] = [];
      connection.subscribe((event) => events.push(event));
      return { connection, events };
    },
  };
}

// Unplugs a streaming keyboard that the core never polls (one spoken to only through feature
// reports): the core notices at the next frame's write, so frames go on until the disconnect
// comes, which is returned.
export async function unplugWhileStreaming(
  devhost: DevhostKeyboards,
  name: string,
  connection: ReturnType<DevhostKeyboards["newConnection"]>["connection"],
  model: KeyboardModel,
): Promise<ConnectionEvent> {
  const disconnected = nextDisconnect(connection);
  await connection.beginStream();
  await devhost.fault(name, "unplug");
  let over = false;
  void disconnected.then(() => (over = true));
  for (let n = 0; !over && n < 100; n += 1) {
    connection.pushFrame(buildLedFrame(distinctKeyColours(model, n), model.mapping, model));
    await sleep(50);
  }
  return within(disconnected, 5000, "disconnect");
}
