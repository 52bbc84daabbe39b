import { describe, expect, it } from "vitest";
import type { HidDeviceEntry } from "../../../device/hidTypes";
import { FakeHid, hidCollection, hidReport, type ScriptReply, type TranscriptEntry } from "../../testing/fakeHid";
import { outcome } from "../../testing/virtualClock";
import { parseIdentityReply, probeKeyboardIdentity, type IdentityProbeOptions } from ".";

const HEADER = [0x82, 0x01, 0x00, 0x01, 0x00, 0x0a, 0x00];
const K1 = [0x03, 0x00, 0x00, 0x00, 0x01, 0xb4];
const F75 = [0x03, 0x00, 0x00, 0x00, 0x00, 0xcd];

// A reply of `length` bytes after the header and signature are placed, report id in front
// when asked.
function reply(signature: number[], length: number, reportId = false, header = HEADER): number[] {
  const body = [...header, ...signature, ...new Array<number>(Math.max(0, length - 13)).fill(0x11)].slice(0, length);
  return reportId ? [6, ...body] : body;
}

const SILENT = "Bàn phím chưa phản hồi nhận dạng. Hãy đóng driver khác và thử lại qua USB.";
const CLOSED = "Đã đóng kết nối bàn phím.";
const UNREADABLE = "Chưa đọc được nhận dạng bàn phím. Hãy đóng driver khác và kết nối lại qua cáp USB.";
const UNSUPPORTED = "Firmware hoặc mẫu bàn phím này chưa được hỗ trợ. K1 Pro, Lite, JP và DE chưa được hỗ trợ.";

const ENTRY: HidDeviceEntry = {
  id: "258a010c",
  productName: "USB Keyboard",
  vendorId: 0x258a,
  productId: 0x010c,
  collections: [hidCollection(0xff00, 0x0001, { featureReports: [hidReport(6, 519)] })],
};

// A keyboard that answers the identity request with `answer`, after `delay` virtual ms.
async function setup(answer: number[] | null, delay = 0) {
  const fake = new FakeHid([ENTRY]);
  fake.script = (packet: TranscriptEntry): ScriptReply | void => {
    if (packet.kind !== "feature-get") return;
    if (answer === null) return { delay: 10_000 };
    return { feature: answer, delay };
  };
  const device = await fake.device();
  const probe = (options: IdentityProbeOptions = {}) => probeKeyboardIdentity(device, { clock: fake.clock, ...options });
  return { fake, device, probe };
}

describe("the identity answer", () => {
  it.each([
    ["a K1, 17 bytes", reply(K1, 17), "gravastar-k1"],
    ["a K1, 519 bytes", reply(K1, 519), "gravastar-k1"],
    ["a K1, 519 bytes after the report id", reply(K1, 519, true), "gravastar-k1"],
    ["an F75, 17 bytes", reply(F75, 17), "aula-f75"],
    ["an F75, 17 bytes after the report id", reply(F75, 17, true), "aula-f75"],
    ["an F75, 519 bytes after the report id", reply(F75, 519, true), "aula-f75"],
  ])("names %s", (_name, answer, identity) => {
    expect(parseIdentityReply(answer)).toBe(identity);
  });

  it.each([
    ["16 bytes", reply(K1, 16), UNREADABLE],
    ["18 bytes", reply(K1, 18), UNREADABLE],
    ["518 bytes after the report id", reply(K1, 518, true), UNREADABLE],
    ["nothing", [], UNREADABLE],
    ["the configuration header", reply(K1, 519, true, [0x84, 0x00, 0x00, 0x01, 0x00, 0x80, 0x00]), UNREADABLE],
    ["another signature", reply([0x03, 0x00, 0x00, 0x00, 0x02, 0xb4], 519, true), UNSUPPORTED],
    ["a signature off by its last byte", reply([0x03, 0x00, 0x00, 0x00, 0x01, 0xb5], 17), UNSUPPORTED],
  ])("refuses %s", (_name, answer, error) => {
    expect(() => parseIdentityReply(answer)).toThrow(error);
  });
});

describe("probeKeyboardIdentity", () => {
  it("opens the device, asks once, reads the answer 20 ms later and closes the device again", async () => {
    const { fake, device, probe } = await setup(reply(K1, 519, true));
    expect(await fake.clock.run(probe())).toEqual({ ok: true, value: "gravastar-k1" });
    expect(fake.transcript.map((item) => [item.kind, item.reportId, item.time - 1000])).toEqual([
      ["open", -1, 0],
      ["feature-set", 6, 0],
      ["feature-get", 6, 20],
      ["close", -1, 20],
    ]);
    expect(fake.transcript[1]!.bytes).toEqual([...HEADER, ...new Array<number>(512).fill(0)]);
    expect(device.opened).toBe(false);
  });

  it("leaves the device open after an answer when asked to, and closes it after a failure all the same", async () => {
    const named = await setup(reply(F75, 17));
    expect(await named.fake.clock.run(named.probe({ keepOpen: true }))).toEqual({ ok: true, value: "aula-f75" });
    expect(named.device.opened).toBe(true);
    expect(named.fake.kinds()).toEqual(["open", "feature-set", "feature-get"]);

    const unknown = await setup(reply([0, 0, 0, 0, 0, 0], 17));
    expect(await unknown.fake.clock.run(unknown.probe({ keepOpen: true }))).toMatchObject({ ok: false, message: UNSUPPORTED });
    expect(unknown.device.opened).toBe(false);
    expect(unknown.fake.kinds()).toEqual(["open", "feature-set", "feature-get", "close"]);
  });

  it("passes the facade's code on when the request cannot be written, and closes the device", async () => {
    const { fake, device, probe } = await setup(reply(K1, 17));
    fake.script = (packet) => (packet.kind === "feature-set" ? { fail: "HID_IO" } : undefined);
    expect(await fake.clock.run(probe())).toMatchObject({ ok: false, message: "HID_IO" });
    expect(device.opened).toBe(false);
    expect(fake.sessionOpen).toBe(false);
    // One try only.
    expect(fake.packets()).toHaveLength(1);
  });

  it("gives up on a keyboard that never answers after the time-out, and closes it", async () => {
    const { fake, device, probe } = await setup(null);
    let settled = false;
    const result = outcome(probe({ timeout: 1000 })).finally(() => (settled = true));
    await fake.clock.advance(999);
    expect(settled).toBe(false);
    await fake.clock.advance(1);
    expect(await result).toMatchObject({ ok: false, message: SILENT });
    expect(device.opened).toBe(false);
    expect(fake.kinds()).toEqual(["open", "feature-set", "feature-get", "close"]);
    expect(fake.clock.pendingTimers).toBe(1); // only the read that never comes back
  });

  it("ends at once when aborted during the 20 ms wait, reads nothing and closes the device", async () => {
    const { fake, device, probe } = await setup(reply(K1, 17));
    const controller = new AbortController();
    const result = outcome(probe({ signal: controller.signal }));
    await fake.clock.advance(10);
    controller.abort();
    expect(await result).toMatchObject({ ok: false, message: CLOSED });
    await fake.clock.advance(100);
    expect(fake.kinds()).toEqual(["open", "feature-set", "close"]);
    expect(device.opened).toBe(false);
    expect(fake.clock.pendingTimers).toBe(0);
  });

  it("fails without opening anything when the signal is aborted already", async () => {
    const { fake, probe } = await setup(reply(K1, 17));
    expect(await fake.clock.run(probe({ signal: AbortSignal.abort() }))).toMatchObject({ ok: false, message: CLOSED });
    expect(fake.transcript).toEqual([]);
  });

  it("closes a device whose open completes only after the time-out, and sends it nothing", async () => {
    const { fake, device, probe } = await setup(reply(K1, 17));
    fake.openDelay = 2500;
    const result = outcome(probe());
    await fake.clock.advance(1600);
    expect(await result).toMatchObject({ ok: false, message: SILENT });
    expect(fake.kinds()).toEqual(["open"]);
    await fake.clock.advance(1000);
    expect(fake.kinds()).toEqual(["open", "close"]);
    expect(fake.sessionOpen).toBe(false);
    expect(device.opened).toBe(false);
  });

  it("closes the device again when the answer comes after the time-out", async () => {
    const { fake, device, probe } = await setup(reply(K1, 17), 1700);
    const result = outcome(probe());
    await fake.clock.advance(1600);
    expect(await result).toMatchObject({ ok: false, message: SILENT });
    await fake.clock.advance(200);
    expect(fake.kinds()).toEqual(["open", "feature-set", "feature-get", "close"]);
    expect(device.opened).toBe(false);
  });
});
