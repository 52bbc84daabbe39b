// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../../testing/deferred";
import type { DecodePlatform } from "../decode";
import { createFakePlatform, type FakeBitmap } from "../decode/testing/fakePlatform";
import { encodeGif } from "../decode/testing/gifFixtures";
import { THUMBNAIL_CONCURRENCY, createThumbnailLoader } from "./thumbnailLoader";

const gifBytes = (width: number, height: number, frames = 1) =>
  encodeGif({
    width,
    height,
    palette: [0, 0xff0000],
    frames: Array.from({ length: frames }, () => ({ width: 1, height: 1, pixels: [1], delay: 5 })),
  });
const gifBlob = (width = 150, height = 50) => new Blob([gifBytes(width, height) as Uint8Array<ArrayBuffer>], { type: "image/gif" });

/** A fake engine whose decoder holds each file until the test lets it go, counting how many it holds. */
function gatedPlatform() {
  const fake = createFakePlatform({ frames: [{ width: 150, height: 50, durationUs: 50_000 }, { width: 150, height: 50, durationUs: 50_000 }] });
  const gates: ReturnType<typeof deferred<void>>[] = [];
  const decoded: number[] = [];
  let open = 0;
  let mostOpen = 0;
  const platform: DecodePlatform = {
    ...fake.platform,
    async openAnimation(bytes, type, signal) {
      open += 1;
      mostOpen = Math.max(mostOpen, open);
      const gate = deferred<void>();
      gates.push(gate);
      await gate.promise;
      const source = (await fake.platform.openAnimation(bytes, type, signal))!;
      return {
        frameCount: source.frameCount,
        decodeFrame: (index) => {
          decoded.push(index);
          return source.decodeFrame(index);
        },
        close: () => {
          open -= 1;
          source.close();
        },
      };
    },
  };
  return { fake, platform, gates, decoded, get open() { return open; }, get mostOpen() { return mostOpen; } };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("thumbnail loader", () => {
  it("decodes at most a few of a panel's 14 GIFs at once, and only their first frame", async () => {
    const engine = gatedPlatform();
    const load = createThumbnailLoader({ platform: engine.platform });
    const results = Array.from({ length: 14 }, (_, i) => load({ filename: `g${i}.gif`, blob: gifBlob() }, new AbortController().signal));
    for (let released = 0; released < 14; released += 1) {
      await settle();
      expect(engine.open).toBeLessThanOrEqual(THUMBNAIL_CONCURRENCY);
      engine.gates[released]!.resolve();
    }
    const bitmaps = (await Promise.all(results)) as unknown as FakeBitmap[];
    expect(THUMBNAIL_CONCURRENCY).toBeLessThanOrEqual(4);
    expect(engine.mostOpen).toBe(THUMBNAIL_CONCURRENCY);
    expect(engine.decoded).toEqual(Array(14).fill(0));
    expect(bitmaps.map((bitmap) => [bitmap.width, bitmap.height])).toEqual(Array(14).fill([240, 80]));
    expect(engine.fake.picturesOpen).toBe(0);
    expect(engine.fake.sourceClosed).toBe(14);
  });

  it("lets downloads wait their turn too, and drops a cancelled waiting load without fetching it", async () => {
    const engine = gatedPlatform();
    const responses = new Map<string, ReturnType<typeof deferred<Response>>>();
    const fetch = vi.fn((url: RequestInfo | URL) => {
      const response = deferred<Response>();
      responses.set(String(url), response);
      return response.promise;
    });
    const load = createThumbnailLoader({ platform: engine.platform, fetch });
    const controllers = Array.from({ length: 5 }, () => new AbortController());
    const results = controllers.map((controller, i) => load({ filename: `g ${i}.gif` }, controller.signal));
    results.forEach((result) => result.catch(() => undefined));
    await settle();
    expect(fetch.mock.calls.map(([url]) => url)).toEqual([
      "/keyboard-config/gifs/g%200.gif",
      "/keyboard-config/gifs/g%201.gif",
      "/keyboard-config/gifs/g%202.gif",
    ]);

    controllers[3]!.abort();
    await expect(results[3]).rejects.toThrow();
    responses.get("/keyboard-config/gifs/g%200.gif")!.resolve(new Response(gifBlob(), { status: 404 }));
    await expect(results[0]).rejects.toThrow();
    await settle();
    expect(fetch).toHaveBeenCalledTimes(4);
    expect(fetch.mock.calls[3]![0]).toBe("/keyboard-config/gifs/g%204.gif");
  });

  it.each<[string, () => Response | Blob, string]>([
    [
      "a download that declares more than 40 MiB",
      () => new Response(gifBlob(), { headers: { "Content-Length": "41943041" } }),
      "GIF cần nhỏ hơn 40 MB.",
    ],
    ["a picture that declares 5000 x 5000 pixels", () => gifBlob(5000, 5000), "Kích thước ảnh quá lớn. Hãy thu nhỏ ảnh trước khi chọn."],
  ])("refuses %s before any decoder sees it", async (_case, make, text) => {
    const fake = createFakePlatform({ frames: [{ width: 150, height: 50, durationUs: null }] });
    const made = make();
    const fetch = vi.fn(async () => made as Response);
    const load = createThumbnailLoader({ platform: fake.platform, fetch });
    const request = made instanceof Response ? { filename: "a.gif" } : { filename: "a.gif", blob: made };
    await expect(load(request, new AbortController().signal)).rejects.toThrow(text);
    expect(fake.opened).toEqual([]);
  });
});

describe("thumbnail loader in the program", () => {
  afterEach(() => vi.unstubAllGlobals());

  /** Workers that answer every job with a bitmap of their own, as the decode worker does. */
  function stubDecodeWorkers() {
    const started: { url: string; requests: unknown[]; bitmap: object; terminated: boolean }[] = [];
    vi.stubGlobal(
      "Worker",
      class {
        onmessage: ((event: { data: unknown }) => void) | null = null;
        onerror = null;
        readonly record;
        constructor(url: string) {
          this.record = { url, requests: [] as unknown[], bitmap: { width: 240, height: 80 }, terminated: false };
          started.push(this.record);
        }
        postMessage(request: unknown) {
          this.record.requests.push(request);
          queueMicrotask(() => this.onmessage?.({ data: { kind: "frame", bitmap: this.record.bitmap } }));
        }
        terminate() {
          this.record.terminated = true;
        }
      },
    );
    return started;
  }

  it("decodes in the decode worker, never on the page: the first frame, 240 wide, of the bytes given or downloaded", async () => {
    const workers = stubDecodeWorkers();
    const downloaded = gifBlob(4000, 4000);
    const load = createThumbnailLoader({ fetch: vi.fn(async () => new Response(downloaded)) });
    const given = gifBlob(4000, 4000);
    const fromGiven = await load({ filename: "mine.gif", blob: given }, new AbortController().signal);
    const fromCatalogue = await load({ filename: "cau-vong.gif" }, new AbortController().signal);

    expect(workers.map((worker) => worker.url)).toEqual(["/keyboard-config/decode-worker.js", "/keyboard-config/decode-worker.js"]);
    expect(workers[0]!.requests).toEqual([{ kind: "first-frame", file: given, width: 240 }]);
    expect(workers[1]!.requests).toEqual([{ kind: "first-frame", file: expect.any(Blob), width: 240 }]);
    const sent = (workers[1]!.requests[0] as { file: Blob }).file;
    expect(new Uint8Array(await sent.arrayBuffer())).toEqual(new Uint8Array(await downloaded.arrayBuffer()));
    expect([fromGiven, fromCatalogue]).toEqual([workers[0]!.bitmap, workers[1]!.bitmap]);
    expect(workers.every((worker) => worker.terminated)).toBe(true);
  });
});

