// @vitest-environment node
// What every family announces, and what the user then reads, when its keyboard is lost while
// streaming: an unplug (a disconnect without a code) gives the family's unplug text, a
// disconnect that carries a code gives that code's own text. The adapters run through the
// manager, the real facade and the real core against the devhost's simulated keyboards; the
// disconnect is raised on the facade the way it raises one itself.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { devhostMissing, sleep, until, within } from "../../testing/devhost";
import { setLocale } from "../../i18n/locale";
import { describeError } from "../../i18n/normalizeMessage";
import { buildLedFrame } from "../ledFrames";
import {
  F75_MODEL,
  HERO68_MODEL,
  K1_MODEL,
  MAD60_MODEL,
  NEWSTAR_MODEL,
  S75_PRO_MODEL,
  WIN60_MODEL,
  WIN60_SE_MODEL,
  type KeyboardModel,
} from "../models";
import { distinctKeyColours, nextDisconnect, useDevhostKeyboards } from "../testing/devhostConnection";
import type { ConnectionEvent } from "./types";

const missing = devhostMissing();

const USB_FAILED = "USB operation failed. Close other RGB drivers, reconnect the cable and try again.";
const INTERRUPTED = "Playback was interrupted. Reconnect the keyboard to continue.";

interface Family {
  sim: string;
  model: KeyboardModel;
  // The announced unplug text and what the user reads for it.
  unplugged: [string, string];
  // Appended to every announced text (and its reading to what the user reads).
  advice?: [string, string];
}

const MAD60_ADVICE: [string, string] = [
  "Nếu đèn chưa trở lại, rút/cắm cáp USB để nạp cấu hình đã lưu.",
  "If lighting is not restored, unplug and reconnect USB to load the saved settings.",
];
const HERO68_ADVICE: [string, string] = [
  "Nếu đèn chưa trở lại, hãy mở driver AULA để chọn lại hiệu ứng.",
  "If lighting is not restored, open the AULA driver to select an effect again.",
];
// "<name> đã ngắt USB. Hãy cắm cáp và kết nối lại." and its reading.
const plugIn = (name: string): [string, string] => [
  `${name} đã ngắt USB. Hãy cắm cáp và kết nối lại.`,
  `${name} was disconnected from USB. Reconnect the cable and connect again.`,
];

const FAMILIES: Record<string, Family> = {
  "WIN60 HE": {
    sim: "win60he",
    model: WIN60_MODEL,
    unplugged: ["Bàn phím đã ngắt USB. Hãy cắm cáp và kết nối lại.", "Keyboard unplugged. Reconnect the USB cable and try again."],
  },
  "WIN60 SE": { sim: "win60se", model: WIN60_SE_MODEL, unplugged: plugIn("WIN60 SE") },
  "MAD60 HE": {
    sim: "mad60he",
    model: MAD60_MODEL,
    unplugged: ["MAD60 đã ngắt USB. Hãy cắm cáp và kết nối lại.", "MAD60 disconnected from USB. Plug in the cable and reconnect."],
    advice: MAD60_ADVICE,
  },
  "HERO68 HE": {
    sim: "hero68he",
    model: HERO68_MODEL,
    unplugged: ["HERO68 HE đã ngắt USB.", "HERO68 HE was disconnected from USB."],
    advice: HERO68_ADVICE,
  },
  "S75 Pro": { sim: "s75pro", model: S75_PRO_MODEL, unplugged: plugIn("S75 Pro") },
  F75: { sim: "f75", model: F75_MODEL, unplugged: plugIn("F75") },
  K1: { sim: "k1", model: K1_MODEL, unplugged: plugIn("K1") },
  "New Star": { sim: "newstar", model: NEWSTAR_MODEL, unplugged: ["HID_IO", USB_FAILED] },
};

// The disconnect's code (none for an unplug), what is announced and what the user reads.
function expected(family: Family, code: string | null): [string, string] {
  const [text, read] =
    code === null ? family.unplugged : [code, code === "HID_PLAYBACK_INTERRUPTED" ? INTERRUPTED : USB_FAILED];
  return family.advice ? [`${text} ${family.advice[0]}`, `${read} ${family.advice[1]}`] : [text, read];
}

const ROWS = Object.keys(FAMILIES).flatMap((name) =>
  [null, "HID_QUEUE_UNAVAILABLE", "HID_IO", "HID_PLAYBACK_INTERRUPTED"].map((code) => [name, code] as const),
);

describe.skipIf(missing)("the text of a lost keyboard, every family alike", () => {
  const devhost = useDevhostKeyboards(["win60he", "win60se", "mad60he", "hero68he", "s75pro", "f75", "k1", "newstar"]);

  beforeAll(() => {
    setLocale("en", undefined);
  });

  afterAll(() => {
    setLocale("vi", undefined);
  });

  it.each(ROWS)("%s, a disconnect with code %s", async (name, code) => {
    const family = FAMILIES[name]!;
    const sim = (await devhost.sim(family.sim))!;
    const { connection, events } = devhost.newConnection((entries) =>
      entries.find((entry) => entry.vendorId === sim.vid && entry.productId === sim.pid),
    );
    const hid = connection.hid!;
    try {
      await connection.connect();
      expect(connection.keyboard?.id).toBe(family.model.id);
      await connection.beginStream();
      const streamFrom = (await devhost.log(family.sim)).length;
      for (let n = 0; n < 3; n += 1) {
        connection.pushFrame(buildLedFrame(distinctKeyColours(family.model, n, 12), family.model.mapping, family.model));
        await sleep(60);
      }
      // Lost once frames reach the keyboard, whether or not one is still in hand: the text is the
      // disconnect's either way.
      await until(() => devhost.log(family.sim), (entries) => entries.length > streamFrom, "frames on the wire");
      const device = hid.device!;
      const announced = nextDisconnect(connection);
      // As the facade does it: the event first, which the adapter hears at once, then the
      // session closed.
      hid.dispatchEvent(new devhost.modules.HidConnectionEvent(device, code));
      await device.close().catch(() => {});
      await within(announced, 5000, "the disconnect announced");
      // Whatever the steps cut short still announce comes meanwhile: a span in which nothing may
      // change what the user reads.
      await sleep(300);
      const [text, read] = expected(family, code);
      const last = events.at(-1) as ConnectionEvent;
      expect(last).toMatchObject({ state: "disconnected", connected: false, error: text });
      expect(describeError(last.error)).toBe(read);
    } finally {
      await connection.dispose();
    }
  }, 15_000);

  // Lost while frames flow, run after run: the session ends on the core's side, and the write
  // under way meets the failure ("HID_IO"), one queued at that moment is dropped
  // ("HID_WRITE_TIMEOUT"), or one comes after the end ("HID_QUEUE_UNAVAILABLE"). Unplugged, the
  // user reads the unplug text whichever it was; a keyboard that is still there but takes no more
  // reports reads the failed write's text.
  const LOST: [string, "unplug" | "error", number][] = [
    ["WIN60 HE", "unplug", 6],
    ...Object.keys(FAMILIES)
      .filter((name) => name !== "WIN60 HE")
      .map((name): [string, "unplug", number] => [name, "unplug", 2]),
    ["WIN60 HE", "error", 2],
    ["F75", "error", 1],
  ];

  it.each(LOST)("%s, %s while frames flow", async (name, fault, runs) => {
    const family = FAMILIES[name]!;
    const sim = (await devhost.sim(family.sim))!;
    const [text, read] = expected(family, fault === "unplug" ? null : "HID_IO");
    const seen: string[] = [];
    for (let run = 0; run < runs; run += 1) {
      // Every run, as every test, begins with the keyboard plugged in afresh.
      if (run > 0) await devhost.host.restoreKeyboards();
      const { connection } = devhost.newConnection((entries) =>
        entries.find((entry) => entry.vendorId === sim.vid && entry.productId === sim.pid),
      );
      try {
        await connection.connect();
        await connection.beginStream();
        const streamFrom = (await devhost.log(family.sim)).length;
        const disconnected = nextDisconnect(connection);
        let over = false;
        void disconnected.then(() => (over = true));
        const pushing = (async () => {
          for (let n = 0; !over && n < 200; n += 1) {
            connection.pushFrame(buildLedFrame(distinctKeyColours(family.model, n), family.model.mapping, family.model));
            await sleep(50);
          }
        })();
        // Lost once frames reach the keyboard, each run a little later into the stream.
        await until(() => devhost.log(family.sim), (entries) => entries.length > streamFrom, "frames on the wire");
        await sleep(run * 37);
        await devhost.fault(family.sim, fault);
        const last = await within(disconnected, 5000, "disconnect");
        seen.push(String(last.error));
        expect(describeError(last.error)).toBe(read);
        await pushing;
      } finally {
        await connection.dispose();
      }
    }
    expect(seen).toEqual(new Array<string>(runs).fill(text));
  }, 60_000);
});
