import { describe, expect, it } from "vitest";
import { readBodyWithLimit } from "./readBody";

const TOO_LARGE = "GIF cần nhỏ hơn 40 MB.";

/** A body that hands out the given chunks, recording how far it was read and whether it was cancelled. */
function streamed(chunks: Uint8Array[], headers: Record<string, string> = {}, stall = false) {
  const log = { pulled: 0, cancelled: false };
  const body = new ReadableStream<Uint8Array>({
    pull(controller) {
      if (log.pulled < chunks.length) controller.enqueue(chunks[log.pulled++]!);
      else if (!stall) controller.close();
      else return new Promise(() => {}); // never answers
    },
    cancel() {
      log.cancelled = true;
    },
  }, { highWaterMark: 0 });
  return { response: new Response(body, { headers }), log };
}

const contents = (blob: Blob) =>
  new Promise<number[]>((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve([...new Uint8Array(reader.result as ArrayBuffer)]);
    reader.readAsArrayBuffer(blob);
  });
const bytes = (length: number, value = 7) => new Uint8Array(length).fill(value);
const live = () => new AbortController().signal;

describe("readBodyWithLimit", () => {
  it("returns the body as a blob typed from Content-Type, image/gif without one", async () => {
    const typed = await readBodyWithLimit(streamed([bytes(3), bytes(2, 9)], { "Content-Type": "image/png" }).response, live(), 10);
    expect([typed.type, typed.size, await contents(typed)]).toEqual(["image/png", 5, [7, 7, 7, 9, 9]]);
    const untyped = await readBodyWithLimit(new Response(bytes(4)), live(), 10);
    expect(untyped.type).toBe("image/gif");
  });

  it("gives an empty blob for a response without a body", async () => {
    const blob = await readBodyWithLimit(new Response(null), live(), 10);
    expect([blob.size, blob.type]).toEqual([0, "image/gif"]);
  });

  it("accepts a body of exactly the limit", async () => {
    const blob = await readBodyWithLimit(streamed([bytes(6), bytes(4)]).response, live(), 10);
    expect(blob.size).toBe(10);
  });

  it("refuses a declared Content-Length over the limit without reading, even when aborted", async () => {
    const controller = new AbortController();
    controller.abort();
    const { response, log } = streamed([bytes(4)], { "Content-Length": "11" });
    await expect(readBodyWithLimit(response, controller.signal, 10)).rejects.toThrow(TOO_LARGE);
    expect(log).toEqual({ pulled: 0, cancelled: true });
  });

  it("cuts off a body without Content-Length as soon as the total passes the limit", async () => {
    const { response, log } = streamed([bytes(6), bytes(5), bytes(100), bytes(100)]);
    await expect(readBodyWithLimit(response, live(), 10)).rejects.toThrow(TOO_LARGE);
    expect(log).toEqual({ pulled: 2, cancelled: true });
  });

  it("cancels the reader on an abort, also while a read is stalled", async () => {
    const controller = new AbortController();
    const { response, log } = streamed([bytes(2)], {}, true);
    const reading = readBodyWithLimit(response, controller.signal, 10);
    setTimeout(() => controller.abort(), 10);
    await expect(reading).rejects.toMatchObject({ name: "AbortError" });
    expect(log.cancelled).toBe(true);
  });

  it("releases the reader in every case", async () => {
    const { response } = streamed([bytes(20)]);
    await expect(readBodyWithLimit(response, live(), 10)).rejects.toThrow(TOO_LARGE);
    expect(response.body!.locked).toBe(false);
  });
});
