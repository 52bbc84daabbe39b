import { describe, expect, it } from "vitest";
import { FakeHid, hidCollection, hidReport, type ScriptReply, type TranscriptEntry } from "../../testing/fakeHid";
import { outcome } from "../../testing/virtualClock";
import { CancelScope } from "./cancelScope";
import { exchange, type ExchangeOptions } from "./exchange";

const ENTRY = {
  id: "0000000000000001",
  productName: "Test keyboard",
  vendorId: 0x1234,
  productId: 0x5678,
  collections: [hidCollection(0xff00, 0x01, { inputReports: [hidReport(0, 8)], outputReports: [hidReport(0, 8)] })],
};

// Answers request [n, ...] with the reports the test scripts for it.
async function setup(script: (packet: TranscriptEntry) => ScriptReply | void) {
  const fake = new FakeHid([ENTRY]);
  fake.script = script;
  const device = await fake.device();
  await device.open();
  const cancels = new CancelScope();
  const ask = (request: number, options: Partial<ExchangeOptions<number[]>> = {}) =>
    exchange<number[]>({
      device,
      send: () => device.sendReport(0, [request, 0, 0, 0, 0, 0, 0, 0]),
      match: ({ reportId, data }) => (reportId === 0 && data[0] === request ? Array.from(data) : undefined),
      timeoutError: "no answer",
      clock: fake.clock,
      cancels,
      ...options,
    });
  return { fake, device, cancels, ask };
}

const reply = (...bytes: number[]) => [...bytes, ...new Array<number>(8 - bytes.length).fill(0)];

describe("exchange", () => {
  it("hears an answer that arrives before the write has returned, and skips reports for others", async () => {
    const { ask } = await setup((packet) => ({ input: [{ bytes: reply(9) }, { bytes: reply(packet.bytes[0] ?? 0, 42) }] }));
    expect(await ask(5)).toEqual(reply(5, 42));
  });

  it.each([
    [true, 10],
    [false, 0],
  ])("with awaitSend %s settles %i ms after the answer came", async (awaitSend, settledAt) => {
    const { ask, fake } = await setup((packet) => ({ input: [{ bytes: reply(packet.bytes[0] ?? 0) }], delay: 10 }));
    const start = fake.clock.now();
    let at = -1;
    const answer = ask(3, { awaitSend }).then((value) => ((at = fake.clock.now() - start), value));
    await fake.clock.run(answer);
    expect(at).toBe(settledAt);
  });

  it("fails with its own text after the time-out (1600 ms unless given) and ignores a late answer", async () => {
    const { ask, fake, cancels, device } = await setup(() => undefined);
    let settled = false;
    const answer = outcome(ask(1)).finally(() => (settled = true));
    await fake.clock.advance(1599);
    expect(settled).toBe(false);
    await fake.clock.advance(1);
    expect(await answer).toMatchObject({ ok: false, message: "no answer" });
    expect(cancels.pending).toBe(0);
    fake.input(0, reply(1));
    expect(device.opened).toBe(true);

    const shorter = outcome(ask(2, { timeout: 20 }));
    await fake.clock.advance(20);
    expect(await shorter).toMatchObject({ ok: false, message: "no answer" });
  });

  it("fails at once with the cancellation's error, leaving no timer behind", async () => {
    const { ask, fake, cancels } = await setup(() => undefined);
    const answer = outcome(ask(1));
    await fake.clock.settle();
    cancels.cancel("Đã ngắt kết nối.");
    expect(await answer).toMatchObject({ ok: false, message: "Đã ngắt kết nối." });
    expect(fake.clock.pendingTimers).toBe(0);
    expect(cancels.epoch).toBe(1);
  });

  it.each([
    ["a malformed answer", () => ({ input: [{ bytes: reply(1, 0xee) }] }), "bad answer"],
    // A failed write ends the core's session, as a device failure does.
    ["a failed write", () => ({ fail: "HID_IO", ends: "before-answer" as const }), "HID_IO"],
  ])("fails on %s", async (_name, script, message) => {
    const { ask } = await setup(script);
    const answer = ask(1, {
      match: ({ data }) => {
        if (data[1] === 0xee) throw new Error("bad answer");
        return undefined;
      },
    });
    await expect(answer).rejects.toThrow(message);
  });
});
