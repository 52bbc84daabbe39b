// @vitest-environment node
// The MAD60 HE adapter through the connection manager, the real facade and bridge, and the real
// core in the devhost with a simulated keyboard of each product id: every packet passes the
// core's report rules and the keyboard shows what was streamed.
import { describe, expect, it } from "vitest";
import { buildLedFrame } from "../../ledFrames";
import { MAD60_MODEL, MAD60_RGB_MODEL, MAD60_V2_MODEL } from "../../models";
import { devhostMissing, sleep, until, within } from "../../../testing/devhost";
import { distinctKeyColours, showsKeyColours, useDevhostKeyboards, nextDisconnect } from "../../testing/devhostConnection";

const missing = devhostMissing();

const ADVICE = "Nếu đèn chưa trở lại, rút/cắm cáp USB để nạp cấu hình đã lưu.";
const UNPLUGGED = `MAD60 đã ngắt USB. Hãy cắm cáp và kết nối lại. ${ADVICE}`;

describe.skipIf(missing)("the MAD60 HE against the devhost", () => {
  // One keyboard of each product id; the devhost names the second and third "mad60he-2" and
  // "mad60he-3".
  const devhost = useDevhostKeyboards(["mad60he", "mad60he:1054", "mad60he:1120"], { mad60he: { protocol: 9 } });
  const withProduct = (productId: number) => devhost.newConnection((entries) => entries.find((entry) => entry.productId === productId));

  it("refuses firmware on protocol 10 and lets the device go", async () => {
    const text = "Firmware MAD60 dùng giao thức 10; hiện chỉ hỗ trợ giao thức 9.";
    expect(await devhost.option("mad60he", "protocol", 10)).toEqual({ ok: null });
    const { connection, events } = withProduct(0x105d);
    const heardBefore = (await devhost.log("mad60he")).length;
    try {
      await expect(connection.connect()).rejects.toThrow(text);
      expect(events).toContainEqual({ state: "disconnected", connected: false, error: `${text} ${ADVICE}` });
      expect(connection.connected).toBe(false);
      // The session is closed: the protocol read is all the keyboard heard, and it is its own again.
      const log = (await devhost.log("mad60he")).slice(heardBefore);
      expect(log.map((entry) => entry.hex)).toEqual([`0001${"00".repeat(31)}`]);
      expect(connection.hid?.device?.opened ?? false).toBe(false);
    } finally {
      await connection.dispose();
    }
  });

  it.each([
    ["mad60he", 0x105d, MAD60_MODEL],
    ["mad60he-2", 0x1054, MAD60_RGB_MODEL],
    ["mad60he-3", 0x1120, MAD60_V2_MODEL],
  ] as const)(
    "%s: streams frames to the keys, gives the keyboard back its own lighting on stop, and reports its unplugging",
    async (name, productId, model) => {
      const { connection } = withProduct(productId);
      expect((await devhost.sim(name))?.pid).toBe(productId);
      const state = async () => (await devhost.sim(name))?.state;
      const leds = () => devhost.leds(name);
      const colourWrites = async () => (await devhost.log(name)).filter((entry) => entry.hex.startsWith("000742")).length;

      try {
        const own = await leds();
        await connection.connect();
        expect(connection.keyboard).toBe(model);
        expect(connection.connected).toBe(true);

        await connection.beginStream();
        expect(await state()).toBe("software-lighting");

        // Each frame at least one 50 ms tick after the one before and only once the keyboard shows
        // the one before: every key's colour at its slot, frame by frame.
        const writesBefore = await colourWrites();
        for (let n = 0; n < 20; n += 1) {
          const colours = distinctKeyColours(model, n);
          connection.pushFrame(buildLedFrame(colours, model.mapping, model));
          const tick = sleep(50);
          await until(leds, showsKeyColours(model, colours), `frame ${n} on the keys`);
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
        await devhost.host.noRefusals();

        const disconnected = nextDisconnect(connection);
        await devhost.fault(name, "unplug");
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
