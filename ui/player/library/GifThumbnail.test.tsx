import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { localeStore } from "../../i18n";
import { deferred } from "../../testing/deferred";
import { GifThumbnail } from "./GifThumbnail";
import { FakeIntersectionObserver } from "./testing/visibility";
import { loadThumbnail } from "./thumbnailLoader";

vi.mock("./thumbnailLoader", async (importOriginal) => ({
  ...(await importOriginal<typeof import("./thumbnailLoader")>()),
  loadThumbnail: vi.fn(),
}));
const load = vi.mocked(loadThumbnail);

const drawn: unknown[] = [];
const bitmap = (width: number, height: number) => ({ width, height, closed: false, close() { this.closed = true; } });
const item = { filename: "cau-vong.gif", title: "Cầu vồng", width: 150, height: 50 };

beforeEach(() => {
  vi.stubGlobal("IntersectionObserver", FakeIntersectionObserver);
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(
    (kind: string) =>
      (kind === "bitmaprenderer"
        ? { transferFromImageBitmap: (image: unknown) => image !== null && drawn.push(image) }
        : null) as unknown as ImageBitmapRenderingContext,
  );
});
afterEach(() => {
  cleanup();
  load.mockReset();
  drawn.length = 0;
  localeStore.current = undefined;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("GifThumbnail", () => {
  it("loads nothing until first seen, then draws the first frame at 240 pixels wide and releases it", async () => {
    const frame = bitmap(240, 80);
    load.mockResolvedValue(frame as unknown as ImageBitmap);
    render(<GifThumbnail item={{ ...item, height: 100 }} />);
    const canvas = screen.getByRole("img", { name: "Xem trước Cầu vồng" }) as HTMLCanvasElement;
    expect([canvas.width, canvas.height]).toEqual([240, 160]);
    expect(load).not.toHaveBeenCalled();

    await act(async () => FakeIntersectionObserver.showAll());
    expect(load).toHaveBeenCalledTimes(1);
    expect(load.mock.calls[0]![0]).toEqual({ filename: "cau-vong.gif", blob: undefined });
    expect(drawn).toEqual([frame]);
    expect([canvas.width, canvas.height]).toEqual([240, 80]);
    expect(frame.closed).toBe(true);
    // Seen once is enough: the observer is gone.
    expect(FakeIntersectionObserver.watching()).toBe(0);
  });

  it("draws from the given bytes", async () => {
    load.mockResolvedValue(bitmap(240, 80) as unknown as ImageBitmap);
    const blob = new Blob(["GIF89a"]);
    render(<GifThumbnail item={item} blob={blob} />);
    await act(async () => FakeIntersectionObserver.showAll());
    expect(load.mock.calls[0]![0]).toEqual({ filename: "cau-vong.gif", blob });
  });

  it("shows the failure text in place of the canvas, in the chosen language", async () => {
    localeStore.current = "en";
    load.mockRejectedValue(new Error("decoder failed"));
    render(<GifThumbnail item={item} />);
    await act(async () => FakeIntersectionObserver.showAll());
    expect(screen.getByText("Could not load preview image")).toBeTruthy();
    expect(screen.queryByRole("img")).toBeNull();
  });

  it("cancels a load in progress when the item changes or goes away, empties the canvas and shows no failure", async () => {
    const pending = deferred<ImageBitmap>();
    load.mockReturnValueOnce(pending.promise);
    const { rerender, unmount } = render(<GifThumbnail item={item} />);
    const canvas = screen.getByRole("img") as HTMLCanvasElement;
    await act(async () => FakeIntersectionObserver.showAll());
    const firstSignal = load.mock.calls[0]![1];

    load.mockReturnValueOnce(new Promise(() => {}));
    rerender(<GifThumbnail item={{ ...item, filename: "kiem-tra-mau.gif", title: "Kiểm tra màu" }} />);
    expect(firstSignal.aborted).toBe(true);
    // A frame that arrives after the cancel is released, not drawn.
    const late = bitmap(240, 80);
    await act(async () => pending.resolve(late as unknown as ImageBitmap));
    expect(late.closed).toBe(true);
    expect(drawn).toEqual([]);
    expect(screen.queryByText("Không tải được ảnh xem trước")).toBeNull();
    // The new item starts over: not loaded until seen.
    expect(load).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("img", { name: "Xem trước Kiểm tra màu" })).toBe(canvas);
    await act(async () => FakeIntersectionObserver.showAll());
    expect(load).toHaveBeenCalledTimes(2);

    const secondSignal = load.mock.calls[1]![1];
    unmount();
    expect(secondSignal.aborted).toBe(true);
    expect([canvas.width, canvas.height]).toEqual([0, 0]);
    expect(FakeIntersectionObserver.watching()).toBe(0);
  });

  it("shows no failure when a cancelled load rejects", async () => {
    const pending = deferred<ImageBitmap>();
    load.mockReturnValueOnce(pending.promise);
    const { rerender } = render(<GifThumbnail item={item} />);
    await act(async () => FakeIntersectionObserver.showAll());
    const signal = load.mock.calls[0]![1];
    rerender(<GifThumbnail item={item} blob={new Blob(["GIF89a"])} />);
    await act(async () => pending.reject(signal.reason));
    expect(signal.aborted).toBe(true);
    expect(screen.queryByText("Không tải được ảnh xem trước")).toBeNull();
    expect(screen.getByRole("img")).toBeTruthy();
  });
});
