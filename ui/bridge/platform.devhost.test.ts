// @vitest-environment node
// The platform operations the screens call, through the HTTP transport against the real devhost:
// the same values and texts the desktop program answers with.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { devhostMissing, installDevhostPage, startDevhost, type Devhost } from "../testing/devhost";
import { httpTransport, type Transport } from "./transports";

const missing = devhostMissing();

describe.skipIf(missing)("platform operations through the devhost", () => {
  let host: Devhost;
  let transport: Transport;

  beforeAll(async () => {
    host = await startDevhost(["win60he"]);
    transport = httpTransport(installDevhostPage(host.origin).window);
  });

  afterAll(async () => {
    await host?.stop();
  });

  it("answers the version, events, start at login and the update check as the program does", async () => {
    await expect(transport.invoke("app:version", {})).resolves.toBe("0.1.8");
    await expect(transport.invoke("event:listen", { event: "hid-input" })).resolves.toBeNull();
    await expect(transport.invoke("event:unlisten", { event: "hid-input" })).resolves.toBeNull();
    // Without a feed the devhost, as such a build, answers that updates are not configured.
    await expect(transport.invoke("updater:check", {})).resolves.toEqual({ configured: false });
    await expect(transport.invoke("updater:download", {})).rejects.toBe("updater:download is not available");
    await expect(transport.invoke("updater:install", {})).rejects.toBe("updater:install is not available");

    await expect(transport.invoke("autostart:is_enabled", {})).resolves.toBe(false);
    await expect(transport.invoke("autostart:enable", {})).resolves.toBeNull();
    await expect(transport.invoke("autostart:is_enabled", {})).resolves.toBe(true);
    await expect(transport.invoke("autostart:disable", {})).resolves.toBeNull();
    await expect(transport.invoke("autostart:is_enabled", {})).resolves.toBe(false);
  });

  it("refuses what the permission table does not grant", async () => {
    await expect(transport.invoke("window:show", {})).rejects.toBe("operation not allowed");
    await expect(transport.invoke("updater:download_and_install", {})).rejects.toBe("operation not allowed");
  });
});
