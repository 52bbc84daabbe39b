// @vitest-environment node
// The WIN60 HE packets against the real core's report rules and its simulated keyboard: every
// packet the adapter builds is let through, and a streamed frame is what the keyboard shows.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync } from "node:fs";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { win60FramePackets, win60KeepAlivePacket, win60ModePacket } from "./win60he";

const binary = process.env.CORVESSA_DEVHOST ?? path.resolve(__dirname, "../../../build/corvessa-devhost");
const missing = !existsSync(binary);
if (missing) console.warn(`devhost tests skipped: ${binary} is missing (build the corvessa-devhost target first)`);

describe.skipIf(missing)("WIN60 HE packets through the core", () => {
  let child: ChildProcess;
  let origin = "";

  beforeAll(async () => {
    child = spawn(binary, ["--port", "0", "--sim", "win60he"], { stdio: ["ignore", "pipe", "inherit"] });
    origin = await new Promise<string>((resolve, reject) => {
      let seen = "";
      const timer = setTimeout(() => reject(new Error(`devhost did not start: ${seen}`)), 10_000);
      child.once("exit", (code) => reject(new Error(`devhost exited with ${code}: ${seen}`)));
      child.stdout?.on("data", (chunk: Buffer) => {
        seen += chunk.toString();
        const match = /devhost listening on (http:\/\/127\.0\.0\.1:\d+)\//.exec(seen);
        if (match?.[1]) {
          clearTimeout(timer);
          resolve(match[1]);
        }
      });
    });
  });

  afterAll(async () => {
    if (!child || child.exitCode !== null) return;
    const exited = new Promise((resolve) => child.once("exit", resolve));
    child.kill("SIGTERM");
    await exited;
  });

  const get = async <T>(pathname: string) => (await (await fetch(`${origin}${pathname}`)).json()) as T;
  const command = async (name: string, args: Record<string, unknown>) =>
    (await (await fetch(`${origin}/ipc/${name}`, { method: "POST", body: JSON.stringify(args) })).json()) as {
      ok?: unknown;
      err?: unknown;
    };
  const simState = async () => (await get<{ name: string; state: string }[]>("/sim")).find((sim) => sim.name === "win60he")?.state;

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
    expect(await write(win60KeepAlivePacket())).toEqual({ ok: null });

    const frame = Uint8Array.from({ length: 396 }, (_, i) => (i * 37 + 11) % 256);
    for (const packet of win60FramePackets(frame)) expect(await write(packet)).toEqual({ ok: null });
    const hex = (value: number) => value.toString(16).padStart(2, "0");
    const shown = Array.from({ length: 132 }, (_, slot) =>
      `#${hex(frame[3 * slot] ?? 0)}${hex(frame[3 * slot + 1] ?? 0)}${hex(frame[3 * slot + 2] ?? 0)}`,
    );
    expect(await get<string[]>("/sim/win60he/leds")).toEqual(shown);

    expect(await write(win60ModePacket(false))).toEqual({ ok: null });
    expect(await simState()).toBe("own-lighting");
    expect(await command("hid_close", { session })).toEqual({ ok: null });
  });
});
