// The workspace with the real preview engine: what reaches the keyboard for a solid colour and
// for a slot test.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type { ConnectionEvent } from "../../keyboards/adapters/types";
import { WIN60_MODEL, type LedFrame } from "../../keyboards/models";
import { Workspace } from "./Workspace";
import type { WorkspaceConnection } from "./useWorkspace";

vi.mock("../library", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../library")>()),
  GifLibrary: () => null,
}));

// A 2D context that accepts every drawing call.
function acceptingContext(canvas: HTMLCanvasElement): CanvasRenderingContext2D {
  const state: Record<string | symbol, unknown> = { canvas };
  return new Proxy(state, {
    get: (target, name) => (name in target ? target[name] : () => ({ width: 0 })),
    set: (target, name, value) => {
      target[name] = value;
      return true;
    },
  }) as unknown as CanvasRenderingContext2D;
}

class StreamingConnection implements WorkspaceConnection {
  connected = true;
  streaming = false;
  readonly frames: LedFrame[] = [];
  private readonly listeners = new Set<(event: ConnectionEvent) => void>();
  beginStream = vi.fn(async () => {
    this.streaming = true;
    this.emit({ state: "streaming", connected: true });
  });
  stop = vi.fn(async () => {
    this.streaming = false;
  });
  pushFrame(frame: LedFrame) {
    this.frames.push(frame);
  }
  subscribe(listener: (event: ConnectionEvent) => void) {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }
  private emit(event: ConnectionEvent) {
    for (const listener of [...this.listeners]) listener(event);
  }
}

const rgbAt = (frame: LedFrame | undefined, slot: number) => (frame ? [...frame.subarray(3 * slot, 3 * slot + 3)] : undefined);

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (this: HTMLCanvasElement) {
    return acceptingContext(this);
  } as unknown as typeof HTMLCanvasElement.prototype.getContext);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

it("pushes the solid colour to every key's slot, and a lone grey slot while testing", async () => {
  const connection = new StreamingConnection();
  render(<Workspace connection={connection} snapshot={{ state: "connected", connected: true }} keyboard={WIN60_MODEL} />);

  await act(async () => void fireEvent.click(screen.getByRole("button", { name: /Xanh dương/ })));
  // The engine takes each new state in the task after the change.
  await waitFor(() => expect(rgbAt(connection.frames.at(-1), 22)).toEqual([0, 0, 255]));
  const solid = connection.frames.at(-1);
  expect(solid).toHaveLength(WIN60_MODEL.ledSlots * 3);
  // Esc and Space, at their factory slots.
  expect(rgbAt(solid, 22)).toEqual([0, 0, 255]);
  expect(rgbAt(solid, 116)).toEqual([0, 0, 255]);

  await act(async () => void fireEvent.click(screen.getByTestId("check-leds")));
  const dialog = screen.getByRole("dialog");
  fireEvent.change(within(dialog).getByLabelText("Ô LED"), { target: { value: "40" } });
  await act(async () => void fireEvent.click(within(dialog).getByRole("button", { name: "Thử ô LED" })));
  await waitFor(() => expect(rgbAt(connection.frames.at(-1), 40)).toEqual([160, 160, 160]));
  const test = connection.frames.at(-1);
  expect(rgbAt(test, 40)).toEqual([160, 160, 160]);
  expect(test?.reduce((sum, byte) => sum + byte, 0)).toBe(3 * 160);
});
