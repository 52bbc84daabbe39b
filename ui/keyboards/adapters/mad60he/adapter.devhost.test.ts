// @vitest-environment node
// The MAD60 HE adapter through the connection manager, the real facade and bridge, and the real
// core in the devhost with a simulated keyboard of each product id: every packet passes the
// core's report rules and the keyboard shows what was streamed.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { HidDeviceEntry } from "../../../device/hidTypes";
import { buildLedFrame } from "../../ledFrames";
import { MAD60_MODEL, MAD60_RGB_MODEL, MAD60_V2_MODEL, type KeyboardModel, type Rgb } from "../../models";
import {
  devhostMissing,
  installDevhostPage,
  sleep,
  startDevhost,
  until,
  within,
  type Devhost,
  type SimKeyboard,
  type WireEntry,
} from "../../../testing/devhost";
import { connectionModules, ledHex, type ConnectionModules } from "../../testing/devhostConnection";
import type { ConnectionEvent } from "../types";

const missing = devhostMissing();

// A colour for every key of frame `n`, different for every key and from one frame to the next.
function frameColours(model: KeyboardModel, n: number): Record<number, Rgb> {
  const colours: Record<number, Rgb> = {};
  for (const key of model.keys) colours[key.id] = [(key.id * 3 + n) % 256, (n * 5 + 1) % 256, (key.id * 7 + 2 * n) % 256];
  return colours;
}

const ADVICE = "Nếu đèn chưa trở lại, rút/cắm cáp USB để nạp cấu hình đã lưu.";
const UNPLUGGED = `MAD60 đã ngắt USB. Hãy cắm cáp và kết nối lại. ${ADVICE}`;

describe.skipIf(missing)("the MAD60 HE against the devhost", () => {
  let host: Devhost;
  let modules: ConnectionModules;

  beforeAll(async () => {
    // One keyboard of each product id; the devhost names the second and third "mad60he-2" and
    // "mad60he-3".
    host = await startDevhost(["mad60he", "mad60he:1054", "mad60he:1120"]);
    installDevhostPage(host.origin);
    modules = await connectionModules();
  });

  afterAll(async () => {
    await host?.stop();
  });

  it("refuses firmware on protocol 10 and lets the device go", async () => {
    const text = "Firmware MAD60 dùng giao thức 10; hiện chỉ hỗ trợ giao thức 9.";
    expect(await host.post("/sim/mad60he/option", { name: "protocol", value: 10 })).toEqual({ ok: null });
    const hid = new modules.DesktopHid(modules.desktopHidBridge, async (entries: readonly HidDeviceEntry[]) =>
      entries.find((entry) => entry.productId === 0x105d),
    );
    const connection = new modules.KeyboardConnection(hid);
    const events: ConnectionEvent[] = [];
    connection.subscribe((event) => events.push(event));
    try {
      await expect(connection.connect()).rejects.toThrow(text);
      expect(events).toContainEqual({ state: "disconnected", connected: false, error: `${text} ${ADVICE}` });
      expect(connection.connected).toBe(false);
      // The session is closed: the protocol read is all the keyboard heard, and it is its own again.
      const log = await host.get<WireEntry[]>("/sim/mad60he/log");
      expect(log.map((entry) => entry.hex)).toEqual([`0001${"00".repeat(31)}`]);
      expect(hid.device?.opened ?? false).toBe(false);
    } finally {
      await connection.dispose();
      await host.post("/sim/mad60he/option", { name: "protocol", value: 9 });
    }
  });

  it.each([
    ["mad60he", 0x105d, MAD60_MODEL],
    ["mad60he-2", 0x1054, MAD60_RGB_MODEL],
    ["mad60he-3", 0x1120, MAD60_V2_MODEL],
  ] as const)(
    "%s: streams frames to the keys, gives the keyboard back its own lighting on stop, and reports its unplugging",
    async (name, productId, model) => {
      const hid = new modules.DesktopHid(modules.desktopHidBridge, async (entries: readonly HidDeviceEntry[]) =>
        entries.find((entry) => entry.productId === productId),
      );
      const connection = new modules.KeyboardConnection(hid);
      const sims = await host.get<SimKeyboard[]>("/sim");
      expect(sims.find((keyboard) => keyboard.name === name)?.pid).toBe(productId);
      const state = async () => (await host.get<SimKeyboard[]>("/sim")).find((keyboard) => keyboard.name === name)?.state;
      const leds = () => host.get<string[]>(`/sim/${name}/leds`);
      const colourWrites = async () =>
        (await host.get<WireEntry[]>(`/sim/${name}/log`)).filter((entry) => entry.hex.startsWith("000742")).length;

      try {
        const own = await leds();
        await connection.connect();
        expect(connection.keyboard).toBe(model);
        expect(connection.connected).toBe(true);

        await connection.beginStream();
        expect(await state()).toBe("software-lighting");

        // Each frame at least one 50 ms tick after the one before and only once the keyboard shows
        // the one before: every key's colour at its slot, frame by frame.
        const shows = (colours: Record<number, Rgb>) => (shown: string[]) =>
          model.keys.every((key) => shown[key.slot] === ledHex(colours[key.id]!));
        const writesBefore = await colourWrites();
        for (let n = 0; n < 20; n += 1) {
          const colours = frameColours(model, n);
          connection.pushFrame(buildLedFrame(colours, model.mapping, model));
          const tick = sleep(50);
          await until(leds, shows(colours), `frame ${n} on the keys`);
          await tick;
        }
        // Each frame went out once, whole: ten colour writes.
        expect((await colourWrites()) - writesBefore).toBe(200);

        await connection.stop();
        expect(connection.streaming).toBe(false);
        expect(connection.connected).toBe(true);
        expect(await state()).toBe("own-lighting");
        expect(await leds()).toEqual(own);
        // Every packet of the stream and the restore was one the keyboard took.
        await host.noRefusals();

        const disconnected = new Promise<ConnectionEvent>((resolve) =>
          connection.subscribe((event) => {
            if (event.state === "disconnected") resolve(event);
          }),
        );
        await host.post(`/sim/${name}/fault`, { kind: "unplug" });
        const event = await within(disconnected, 5000, "disconnect");
        expect(event).toEqual({ state: "disconnected", connected: false, error: UNPLUGGED });
        expect(connection.connected).toBe(false);
        expect(await state()).toBe("unplugged");
      } finally {
        await connection.dispose();
      }
    },
    30_000,
  );
});
