// @vitest-environment node
// The HTTP transport against the real devhost: a command sent right after `listen` has settled
// has its events delivered, however often a stream is opened.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { devhostMissing, installDevhostPage, startDevhost, within, type Devhost, type DevhostPage } from "../testing/devhost";
import { httpTransport, type Transport } from "./transports";

const missing = devhostMissing();

interface HidInput {
  session: number;
  reportId: number;
  data: number[];
  disconnected: boolean;
}

describe.skipIf(missing)("the HTTP transport against the devhost", () => {
  let host: Devhost;
  let page: DevhostPage;

  beforeAll(async () => {
    host = await startDevhost(["win60he"]);
    page = installDevhostPage(host.origin);
  });

  afterAll(async () => {
    await host?.stop();
  });

  it("delivers the reply to a command sent as soon as a new stream is listened to, every time", async () => {
    const transport: Transport = httpTransport(page.window);
    const [entry] = (await transport.invoke("hid_list", {})) as { id: string }[];
    const session = (await transport.invoke("hid_open", { id: entry!.id })) as number;
    const lightingRead = [0x07, 0x01, ...new Array<number>(61).fill(0)];
    try {
      for (let round = 0; round < 100; round += 1) {
        let reply!: (payload: HidInput) => void;
        const received = new Promise<HidInput>((resolve) => (reply = resolve));
        // Each round opens a stream of its own: the last round's listener left and closed it.
        const unlisten = await transport.listen("hid-input", (payload) => reply(payload as HidInput));
        await transport.invoke("hid_write", { session, reportId: 1, data: lightingRead });
        const payload = await within(received, 5000, `reply in round ${round}`);
        unlisten();
        expect(payload.session).toBe(session);
        expect(payload.disconnected).toBe(false);
        expect(payload.data.slice(0, 2)).toEqual([0x07, 0x01]);
      }
      expect(page.eventStreams).toHaveLength(100);
    } finally {
      await transport.invoke("hid_close", { session });
    }
  }, 60_000);
});
