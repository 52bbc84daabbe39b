// @vitest-environment node
// The WIN60 HE packets against the real core's report rules and its simulated keyboard: every
// packet the adapter builds is let through, and a streamed frame is what the keyboard shows.
import { describe, expect, it } from "vitest";
import { devhostMissing } from "../../../testing/devhost";
import { useDevhostKeyboards } from "../../testing/devhostConnection";
import { win60FramePackets, win60KeepAlivePacket, win60ModePacket } from "./packets";

const missing = devhostMissing();

describe.skipIf(missing)("WIN60 HE packets through the core", () => {
  const devhost = useDevhostKeyboards(["win60he"]);

  const command = (name: string, args: Record<string, unknown>) =>
    devhost.host.post<{ ok?: unknown; err?: unknown }>(`/ipc/${name}`, args);
  const simState = async () => (await devhost.sim("win60he"))?.state;

  it("lets every packet through and shows the streamed frame", async () => {
    const listed = await command("hid_list", {});
    const entry = (listed.ok as { id: string; productName: string }[]).find((item) => item.productName === "AULA WIN60 HE");
    if (!entry) throw new Error("no simulated WIN60 HE listed");
    const session = (await command("hid_open", { id: entry.id })).ok;
    const write = async (bytes: Uint8Array) => command("hid_write", { session, reportId: 1, data: Array.from(bytes) });

    const lightingRead = new Uint8Array(63);
    lightingRead.set([0x07, 0x01]);
    expect(await write(lightingRead)).toEqual({ ok: null });
    expect(await write(win60ModePacket(true))).toEqual({ ok: null });
    expect(await simState()).toBe("software-lighting");
    await new Promise((resolve) => setTimeout(resolve, 50));  // the keyboard sets software lighting up
    expect(await write(win60KeepAlivePacket())).toEqual({ ok: null });

    const frame = Uint8Array.from({ length: 396 }, (_, i) => (i * 37 + 11) % 256);
    for (const packet of win60FramePackets(frame)) {
      expect(await write(packet)).toEqual({ ok: null });
      await new Promise((resolve) => setTimeout(resolve, 2));  // the keyboard's gap between frame packets
    }
    const hex = (value: number) => value.toString(16).padStart(2, "0");
    const shown = Array.from({ length: 132 }, (_, slot) =>
      `#${hex(frame[3 * slot] ?? 0)}${hex(frame[3 * slot + 1] ?? 0)}${hex(frame[3 * slot + 2] ?? 0)}`,
    );
    expect(await devhost.leds("win60he")).toEqual(shown);

    // The same frame as the adapter sends it, paced by the core in one call, and in reverse.
    const packets = win60FramePackets(frame.slice().reverse());
    const logged = (await devhost.host.get<unknown[]>("/sim/win60he/log")).length;
    const paced = await command("hid_write_paced", {
      session,
      reportId: 1,
      feature: false,
      reports: packets.map((packet) => Array.from(packet)),
      waits: packets.map(() => 2),
      echo: 0,
    });
    expect(paced).toEqual({ ok: null });
    const log = (await devhost.host.get<{ kind: string; hex: string }[]>("/sim/win60he/log")).slice(logged);
    const hexOf = (bytes: Uint8Array) => Array.from([1, ...bytes], hex).join("");
    expect(log).toEqual(packets.map((packet) => expect.objectContaining({ kind: "output", hex: hexOf(packet) })));
    expect(await devhost.host.get<string[]>("/sim/win60he/leds")).toEqual(
      Array.from({ length: 132 }, (_, slot) => {
        const reversed = frame.slice().reverse();
        return `#${hex(reversed[3 * slot] ?? 0)}${hex(reversed[3 * slot + 1] ?? 0)}${hex(reversed[3 * slot + 2] ?? 0)}`;
      }),
    );

    expect(await write(win60ModePacket(false))).toEqual({ ok: null });
    expect(await simState()).toBe("own-lighting");
    expect(await command("hid_close", { session })).toEqual({ ok: null });
    await devhost.host.noRefusals();
  });
});
