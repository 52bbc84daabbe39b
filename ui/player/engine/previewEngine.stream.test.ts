// The engine on its real clock (the worker, here a stand-in ticking on virtual time) pushing to a
// streaming WIN60 HE adapter over the fake HID: frames keep flowing while the window is hidden.
import { afterEach, describe, expect, it, vi } from "vitest";
import { Win60HeAdapter } from "../../keyboards/adapters/win60he";
import { buildLedFrame } from "../../keyboards/ledFrames";
import { WIN60_MODEL } from "../../keyboards/models";
import { FakeHid, hidCollection, hidReport, type TranscriptEntry } from "../../keyboards/testing/fakeHid";
import type { VirtualClock } from "../../keyboards/testing/virtualClock";
import { setDesktopHidden } from "../background";
import { DEFAULT_PLACEMENT } from "../placement";
import { drawFrame, frameAt, sampleFrame } from "../sampler";
import { PreviewEngine } from "./previewEngine";
import type { PreviewModel } from "./previewModel";

// The clock worker: posts a message every 50 ms of virtual time until terminated.
function clockWorkerOn(clock: VirtualClock) {
  const made: { url: string; terminated: boolean }[] = [];
  class ClockWorker {
    onmessage: ((event: MessageEvent) => void) | null = null;
    onerror: ((event: ErrorEvent) => void) | null = null;
    private readonly record: { url: string; terminated: boolean };
    constructor(url: string) {
      this.record = { url, terminated: false };
      made.push(this.record);
      const beat = () => {
        if (this.record.terminated) return;
        this.onmessage?.(new MessageEvent("message", { data: "tick" }));
        clock.setTimeout(beat, 50);
      };
      clock.setTimeout(beat, 50);
    }
    terminate() {
      this.record.terminated = true;
    }
  }
  return { ClockWorker, made };
}

const LIGHTING_REPLY = [0x07, 0x01, 0, 0, 12, ...new Array<number>(58).fill(0)];
const entry = {
  id: "00000000000c3651",
  productName: "AULA WIN60 HE",
  vendorId: 0x2e3c,
  productId: 0xc365,
  collections: [hidCollection(0xff1b, 0x0091, { inputReports: [hidReport(1, 63)], outputReports: [hidReport(1, 63)] })],
};

// The frames sent, put back together from their eight packets each.
function framesSent(transcript: TranscriptEntry[]): Uint8Array[] {
  const frames: Uint8Array[] = [];
  let parts: number[] = [];
  for (const packet of transcript) {
    if (packet.kind !== "output" || packet.bytes[0] !== 0x0f) continue;
    if (packet.bytes[3] === 0) parts = [];
    parts.push(...packet.bytes.slice(5, 5 + (packet.bytes[4] ?? 0)));
    if (packet.bytes[3] === 7) frames.push(Uint8Array.from(parts));
  }
  return frames;
}

const solid = (red: number) =>
  buildLedFrame(Object.fromEntries(WIN60_MODEL.keys.map((key) => [key.id, [red, 0, 0] as const])), WIN60_MODEL.mapping, WIN60_MODEL);

afterEach(() => {
  vi.unstubAllGlobals();
  setDesktopHidden(false);
});

describe("the engine streaming on the worker clock", () => {
  it("sends a frame every 50 ms, and goes on while the window is hidden without painting", async () => {
    const fake = new FakeHid([entry]);
    fake.script = (packet) => {
      if (packet.kind === "output" && packet.bytes[0] === 0x07) return { input: [{ bytes: LIGHTING_REPLY }] };
    };
    const adapter = new Win60HeAdapter(fake.hid, { clock: fake.clock });
    await adapter.connect(await fake.device(entry));
    expect((await fake.clock.run(adapter.beginStream())).ok).toBe(true);

    const { ClockWorker, made } = clockWorkerOn(fake.clock);
    vi.stubGlobal("Worker", ClockWorker);
    let paints = 0;
    const context = { fillStyle: "", fillRect() {} } as unknown as CanvasRenderingContext2D;
    const model: PreviewModel = {
      animation: null,
      placement: DEFAULT_PLACEMENT,
      mapping: WIN60_MODEL.mapping,
      brightness: 100,
      speed: 1,
      playing: true,
      mode: "solid",
      color: [200, 0, 0],
      slot: null,
      selectedKey: 0,
      imageView: false,
    };
    const engine = new PreviewEngine({
      keyboard: WIN60_MODEL,
      connection: adapter,
      visible: { canvas: { width: 900, height: 300 }, context },
      sampling: { canvas: { width: 600, height: 200 }, context },
      model,
      onFailure: (text) => {
        throw new Error(text);
      },
      onClockFallback: () => {
        throw new Error("no fallback expected");
      },
      now: fake.clock.now,
      operations: { frameAt, drawFrame, sampleFrame, paintPreview: () => void paints++ },
    });
    const mark = fake.transcript.length;
    engine.start();
    expect(made.map((worker) => worker.url)).toEqual(["/keyboard-config/playback-clock.js"]);
    await fake.clock.advance(1000);
    const visible = framesSent(fake.transcript.slice(mark));
    expect(visible.length).toBeGreaterThanOrEqual(19);
    for (const frame of visible) expect(frame).toEqual(solid(200));
    expect(paints).toBe(1);

    setDesktopHidden(true);
    engine.update({ ...model, color: [90, 0, 0] });
    const hiddenMark = fake.transcript.length;
    await fake.clock.advance(1000);
    const hidden = framesSent(fake.transcript.slice(hiddenMark));
    expect(hidden.length).toBeGreaterThanOrEqual(19);
    expect(hidden.at(-1)).toEqual(solid(90));
    expect(paints).toBe(1);

    setDesktopHidden(false);
    expect(paints).toBe(2);
    engine.dispose();
    expect(made[0]?.terminated).toBe(true);
    await fake.clock.run(adapter.dispose());
  });
});
