import { describe, expect, it, vi } from "vitest";
import type { DecodedAnimationMessage, DecodeReply, DecodeRequest } from "./protocol";
import { DecodeWorkerUnavailable, decodeOffThread, firstFrameOffThread, type WorkerLike } from "./decodeOffThread";

class FakeWorker implements WorkerLike {
  onmessage: ((event: MessageEvent<DecodeReply>) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;
  readonly requests: DecodeRequest[] = [];
  terminated = false;
  postMessage(message: DecodeRequest): void {
    this.requests.push(message);
  }
  terminate(): void {
    this.terminated = true;
  }
  reply(data: DecodeReply): void {
    this.onmessage?.({ data } as MessageEvent<DecodeReply>);
  }
  fail(): void {
    this.onerror?.(new Event("error"));
  }
}

function animation(frames: number): DecodedAnimationMessage {
  return {
    name: "a.gif",
    width: 4,
    height: 4,
    frames: Array.from({ length: frames }, () => ({ bitmap: { close: vi.fn() } as unknown as ImageBitmap, duration: 50 })),
    ends: Array.from({ length: frames }, (_, i) => (i + 1) * 50),
    duration: frames * 50,
    bounds: [0, 0, 1, 1],
  };
}

function start(signal = new AbortController().signal) {
  const worker = new FakeWorker();
  const progress: number[] = [];
  const file = new Blob(["GIF89a"]);
  const result = decodeOffThread(file, "a.gif", signal, (p) => progress.push(p), () => worker);
  return { worker, progress, result, file };
}

describe("decodeOffThread", () => {
  it("hands the file to the worker, passes its progress on and ends it with the result", async () => {
    const { worker, progress, result, file } = start();
    expect(worker.requests).toEqual([{ kind: "animation", file, name: "a.gif" }]);
    worker.reply({ kind: "progress", percent: 50 });
    worker.reply({ kind: "progress", percent: 100 });
    const decoded = animation(2);
    worker.reply({ kind: "done", animation: decoded });
    await expect(result).resolves.toMatchObject({ name: "a.gif", ends: [50, 100], frames: decoded.frames });
    expect(progress).toEqual([50, 100]);
    expect(worker.terminated).toBe(true);
  });

  it("on an abort ends the worker at once, reports nothing more and closes a result that crossed the cancel", async () => {
    const controller = new AbortController();
    const { worker, progress, result } = start(controller.signal);
    worker.reply({ kind: "progress", percent: 10 });
    controller.abort();
    expect(worker.terminated).toBe(true);
    await expect(result).rejects.toMatchObject({ name: "AbortError" });
    const late = animation(2);
    worker.reply({ kind: "progress", percent: 20 });
    worker.reply({ kind: "done", animation: late });
    expect(progress).toEqual([10]);
    for (const frame of late.frames) expect(frame.bitmap.close).toHaveBeenCalledTimes(1);
  });

  it("fails as the worker's decode failed: the refusal's text, or the engine's error by its name", async () => {
    const refused = start();
    refused.worker.reply({ kind: "failed", name: "Error", message: "GIF cần có từ 1 đến 1.500 khung hình." });
    await expect(refused.result).rejects.toThrow("GIF cần có từ 1 đến 1.500 khung hình.");
    const broken = start();
    broken.worker.reply({ kind: "failed", name: "EncodingError", message: "Unreadable image: x" });
    await expect(broken.result).rejects.toMatchObject({ name: "EncodingError" });
  });

  it("is unavailable when the worker cannot draw or never starts, and failed when it dies on the way", async () => {
    const cannotDraw = start();
    cannotDraw.worker.reply({ kind: "unavailable" });
    await expect(cannotDraw.result).rejects.toBeInstanceOf(DecodeWorkerUnavailable);
    const missing = start();
    missing.worker.fail();
    await expect(missing.result).rejects.toBeInstanceOf(DecodeWorkerUnavailable);
    const died = start();
    died.worker.reply({ kind: "progress", percent: 5 });
    died.worker.fail();
    const error = await died.result.catch((e: unknown) => e);
    expect(error).not.toBeInstanceOf(DecodeWorkerUnavailable);
    expect(died.worker.terminated).toBe(true);
  });

  it("gives a thumbnail's first frame, asked for at its width, and closes one that crossed the cancel", async () => {
    const worker = new FakeWorker();
    const file = new Blob(["GIF89a"]);
    const result = firstFrameOffThread(file, 240, new AbortController().signal, () => worker);
    expect(worker.requests).toEqual([{ kind: "first-frame", file, width: 240 }]);
    const bitmap = { close: vi.fn() } as unknown as ImageBitmap;
    worker.reply({ kind: "frame", bitmap });
    await expect(result).resolves.toBe(bitmap);
    expect(worker.terminated).toBe(true);

    const cancelled = new AbortController();
    const late = new FakeWorker();
    const lateResult = firstFrameOffThread(file, 240, cancelled.signal, () => late);
    cancelled.abort();
    await expect(lateResult).rejects.toMatchObject({ name: "AbortError" });
    const lateBitmap = { close: vi.fn() } as unknown as ImageBitmap;
    late.reply({ kind: "frame", bitmap: lateBitmap });
    expect(lateBitmap.close).toHaveBeenCalledTimes(1);
  });
});
