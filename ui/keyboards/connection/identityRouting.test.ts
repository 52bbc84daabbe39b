// A 258A:010C keyboard under a generic name is an F75 or a K1: the manager asks it with the real
// identity probe and hands it to the adapter its answer names, which connects to it.
import { describe, expect, it } from "vitest";
import type { HidDeviceEntry } from "../../device/hidTypes";
import { F75Adapter } from "../adapters/f75";
import { K1Adapter } from "../adapters/k1";
import { probeKeyboardIdentity } from "../adapters/k1f75";
import { F75_MODEL, K1_MODEL } from "../models";
import { FakeHid, hidCollection, hidReport, type ScriptReply, type TranscriptEntry } from "../testing/fakeHid";
import { KeyboardConnection } from "./keyboardConnection";
import type { KeyboardDrivers } from "./keyboardDrivers";

const SIGNATURES = { "gravastar-k1": [0x03, 0x00, 0x00, 0x00, 0x01, 0xb4], "aula-f75": [0x03, 0x00, 0x00, 0x00, 0x00, 0xcd] };

// The keyboard answers the last request it was sent: the identity in `identityBytes` bytes,
// the configuration as a full report.
function keyboard(identity: keyof typeof SIGNATURES, identityBytes: number) {
  let request = 0;
  return (packet: TranscriptEntry): ScriptReply | void => {
    if (packet.kind === "feature-set") request = packet.bytes[0]!;
    if (packet.kind !== "feature-get") return;
    const answer = new Array<number>(request === 0x82 ? identityBytes : 519).fill(0);
    if (request === 0x82) answer.splice(0, 13, 0x82, 0x01, 0x00, 0x01, 0x00, 0x0a, 0x00, ...SIGNATURES[identity]);
    else {
      answer.splice(0, 7, 0x84, 0x00, 0x00, 0x01, 0x00, 0x80, 0x00);
      answer.splice(133, 2, 0x5a, 0xa5);
    }
    return { feature: answer.length === 519 ? [6, ...answer] : answer };
  };
}

const ENTRY: HidDeviceEntry = {
  id: "258a010c",
  productName: " USB  Keyboard ",
  vendorId: 0x258a,
  productId: 0x010c,
  collections: [hidCollection(0xff00, 0x0001, { featureReports: [hidReport(6, 519), hidReport(57, 519), hidReport(60, 519)] })],
};

describe("a generic 258A:010C keyboard", () => {
  it.each([
    ["gravastar-k1", 519, K1Adapter, K1_MODEL],
    ["gravastar-k1", 17, K1Adapter, K1_MODEL],
    ["aula-f75", 519, F75Adapter, F75_MODEL],
    ["aula-f75", 17, F75Adapter, F75_MODEL],
  ] as const)("that answers %s in %i bytes gets its own adapter and model", async (identity, bytes, Adapter, model) => {
    const fake = new FakeHid([ENTRY]);
    fake.script = keyboard(identity, bytes);
    const { clock } = fake;
    const drivers: KeyboardDrivers = {
      adapters: {
        F75Adapter: (hid) => new F75Adapter(hid, { clock }),
        K1Adapter: (hid) => new K1Adapter(hid, { clock, createPacer: fake.createPacer }),
      },
      probeIdentity: (device, options) => probeKeyboardIdentity(device, { ...options, clock }),
    };
    const connection = new KeyboardConnection(fake.hid, drivers);
    expect(await clock.run(connection.connect())).toMatchObject({ ok: true });
    expect(connection.adapter).toBeInstanceOf(Adapter);
    expect(connection.keyboard).toBe(model);
    expect(connection.connected).toBe(true);
    // The probe's session is closed before the adapter opens its own.
    const requests = fake.transcript.map((item) => (item.kind === "feature-set" ? `set ${item.bytes[0]!.toString(16)}` : item.kind));
    const adapterSide = identity === "gravastar-k1" ? ["set 82", "feature-get"] : ["set 84", "feature-get"];
    expect(requests).toEqual(["open", "set 82", "feature-get", "close", "open", ...adapterSide]);
    await connection.dispose();
  });
});
