// @vitest-environment node
// Where test devhosts listen: a free port of CORVESSA_TEST_PORTS=FROM-TO when set, else any.
import { spawn } from "node:child_process";
import { createServer, type Server } from "node:net";
import { afterEach, describe, expect, it, vi } from "vitest";
import { devhostMissing } from "./devhost";
import { spawnDevhost, stopDevhost, testPorts } from "./devhostProcess.mjs";

afterEach(() => {
  vi.unstubAllEnvs();
});

describe("the ports a test devhost may take", () => {
  it.each([
    ["unset", undefined],
    ["empty", ""],
  ])("%s: [0], the devhost picks a free port itself", (_case, range) => {
    vi.stubEnv("CORVESSA_TEST_PORTS", range);
    expect(testPorts()).toEqual([0]);
  });

  it("a range: each of its ports once", () => {
    expect(testPorts("41000-41003").toSorted()).toEqual([41000, 41001, 41002, 41003]);
    expect(testPorts("41000-41000")).toEqual([41000]);
  });

  it.each(["41000", "41000-", "ports", "41003-41000", "0-10", "65000-65536", "-5-3"])("refuses %j", (range) => {
    expect(() => testPorts(range)).toThrow(/^CORVESSA_TEST_PORTS must be FROM-TO/);
  });
});

// A listener on 127.0.0.1:port, or null when the port is taken.
function occupy(port: number): Promise<Server | null> {
  return new Promise((resolve) => {
    const server = createServer();
    server.once("error", () => resolve(null));
    server.listen(port, "127.0.0.1", () => resolve(server));
  });
}

const release = (servers: readonly Server[]) =>
  Promise.all(servers.map((server) => new Promise((resolve) => server.close(resolve))));

// Three ports in a row, the first two held: the range's only free port is the last.
async function rangeWithOneFreePort(): Promise<{ range: string; free: number; held: Server[] }> {
  for (let attempt = 0; attempt < 20; attempt += 1) {
    const probe = await occupy(0);
    const base = (probe?.address() as { port: number } | null)?.port ?? 0;
    if (probe) await release([probe]);
    if (base === 0 || base > 65533) continue;
    const held = (await Promise.all([occupy(base), occupy(base + 1)])).filter((server) => server !== null);
    const free = await occupy(base + 2);
    if (held.length === 2 && free) {
      await release([free]);
      return { range: `${base}-${base + 2}`, free: base + 2, held };
    }
    await release([...held, ...(free ? [free] : [])]);
  }
  throw new Error("no three free ports in a row");
}

describe.skipIf(devhostMissing())("starting a test devhost", () => {
  it("takes the free port of the range, and says so when there is none", async () => {
    const { range, free, held } = await rangeWithOneFreePort();
    vi.stubEnv("CORVESSA_TEST_PORTS", range);
    try {
      const started = await spawnDevhost(["win60he"]);
      try {
        expect(started.origin).toBe(`http://127.0.0.1:${free}`);
        // The range is now full.
        await expect(spawnDevhost(["win60he"])).rejects.toThrow(`no free port in CORVESSA_TEST_PORTS=${range}`);
      } finally {
        await stopDevhost(started.child);
      }
    } finally {
      await release(held);
    }
  }, 30_000);
});

describe("stopping a test devhost", () => {
  it("kills one that does not end on SIGTERM within the limit, and says so", async () => {
    // Ignores SIGTERM, as a hung devhost would; says when it is ready to.
    const child = spawn(process.execPath, ["-e", "process.on('SIGTERM', () => {}); console.log('ready'); setInterval(() => {}, 1000);"]);
    await new Promise((resolve) => child.stdout.once("data", resolve));
    await expect(stopDevhost(child, 200)).rejects.toThrow("the devhost did not end within 200 ms of SIGTERM");
    expect(child.signalCode).toBe("SIGKILL");
  }, 10_000);
});
