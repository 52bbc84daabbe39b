import { describe, expect, it } from "vitest";
import { VirtualClock } from "../../testing/virtualClock";
import { FramePump, type FramePumpOptions } from "./framePump";

// A pump whose every frame takes 10 virtual ms to send.
function pump(options: Partial<FramePumpOptions<number>> = {}) {
  const clock = new VirtualClock();
  const sent: number[] = [];
  const failures: unknown[] = [];
  let streaming = true;
  const frames = new FramePump<number>({
    send: async (frame) => {
      sent.push(frame);
      await new Promise<void>((resolve) => clock.setTimeout(resolve, 10));
    },
    canContinue: () => streaming,
    onFailure: (error) => {
      failures.push(error);
    },
    ...options,
  });
  return { clock, sent, failures, frames, end: () => (streaming = false) };
}

describe("FramePump", () => {
  it("sends the frame in hand whole and then only the newest of those pushed meanwhile", async () => {
    const { clock, sent, frames } = pump();
    frames.push(1);
    frames.push(2);
    frames.push(3);
    await clock.advance(5);
    frames.push(4);
    frames.push(5);
    await clock.advance(100);
    expect(sent).toEqual([1, 5]);
    expect(frames.running).toBe(false);
  });

  it("starts a new run for a frame pushed right after the last one finished", async () => {
    const sent: number[] = [];
    const frames = new FramePump<number>({
      send: async (frame) => {
        sent.push(frame);
      },
      canContinue: () => true,
      onFailure: () => {},
    });
    frames.push(1);
    await frames.idle();
    frames.push(2);
    await frames.idle();
    expect(sent).toEqual([1, 2]);
  });

  it("drops the frame not yet begun on clear, and stops when it may not go on", async () => {
    const { clock, sent, frames, end } = pump();
    frames.push(1);
    frames.push(2);
    frames.clear();
    await clock.advance(20);
    frames.push(3);
    frames.push(4);
    end();
    await clock.advance(20);
    expect(sent).toEqual([1, 3]);
  });

  it("with keepLatest sends the last frame again every round", async () => {
    const { clock, sent, frames, end } = pump({ keepLatest: true });
    frames.push(1);
    await clock.advance(25);
    frames.push(2);
    await clock.advance(20);
    end();
    await clock.advance(20);
    expect(sent).toEqual([1, 1, 1, 2, 2]);
  });

  it("takes the frame after beforeFrame, so one pushed during it wins", async () => {
    const clock = new VirtualClock();
    const sent: number[] = [];
    const frames = new FramePump<number>({
      send: async (frame) => {
        sent.push(frame);
      },
      beforeFrame: () => new Promise<void>((resolve) => clock.setTimeout(resolve, 30)),
      canContinue: () => true,
      onFailure: () => {},
    });
    frames.push(1);
    await clock.advance(10);
    frames.push(2);
    await clock.advance(30);
    expect(sent).toEqual([2]);
  });

  it("hands a failure to onFailure, counts as running until it is handled, and never rejects", async () => {
    const clock = new VirtualClock();
    const handled: string[] = [];
    const frames = new FramePump<number>({
      send: async () => {
        throw new Error("HID_IO");
      },
      canContinue: () => true,
      onFailure: async (error) => {
        await new Promise<void>((resolve) => clock.setTimeout(resolve, 5));
        handled.push((error as Error).message);
        throw new Error("ignored");
      },
    });
    frames.push(1);
    const idle = frames.idle();
    await clock.advance(4);
    expect(frames.running).toBe(true);
    await clock.advance(1);
    await expect(idle).resolves.toBeUndefined();
    expect(handled).toEqual(["HID_IO"]);
    expect(frames.running).toBe(false);
  });
});
