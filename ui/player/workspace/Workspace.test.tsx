import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { localeStore } from "../../i18n";
import type { ConnectionEvent } from "../../keyboards/adapters/types";
import { HERO68_MODEL, WIN60_MODEL, type KeyboardModel } from "../../keyboards/models";
import { toast } from "../../kit";
import { deferred } from "../../testing/deferred";
import type { DecodedAnimation } from "../decode";
import type { KeyboardPreviewProps } from "../engine";
import { listPersonalGifs } from "../library";
import { useFreshIndexedDb } from "../library/testing/personalDb";
import { Workspace } from "./Workspace";
import type { WorkspaceConnection } from "./useWorkspace";

// The engine is tested on its own; here it only shows what the workspace hands it.
const seen = vi.hoisted(() => ({
  preview: undefined as KeyboardPreviewProps | undefined,
  librarySelect: undefined as ((item: unknown) => void) | undefined,
  personalSelect: undefined as ((file: File) => void) | undefined,
  libraryProps: undefined as { selectedKey: string | undefined; disabled: boolean } | undefined,
  revision: undefined as unknown,
}));

vi.mock("../engine", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../engine")>()),
  KeyboardPreview: (props: KeyboardPreviewProps) => {
    seen.preview = props;
    return <div data-testid="preview-canvas" />;
  },
}));

vi.mock("../decode", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../decode")>()),
  decodeImage: vi.fn(),
}));

vi.mock("../library", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../library")>()),
  GifLibrary: (props: { onSelect: (item: unknown) => void; selectedKey: string | undefined; disabled: boolean; children: ReactNode }) => {
    seen.librarySelect = props.onSelect;
    seen.libraryProps = { selectedKey: props.selectedKey, disabled: props.disabled };
    return <div>{props.children}</div>;
  },
  PersonalGifLibrary: (props: { revision: unknown; onSelect: (file: File) => void }) => {
    seen.revision = props.revision;
    seen.personalSelect = props.onSelect;
    return null;
  },
}));

const { decodeImage } = await import("../decode");

function fakeAnimation(name: string, frames = 3): DecodedAnimation {
  const close = vi.fn();
  return {
    name,
    width: 900,
    height: 300,
    frames: Array.from({ length: frames }, () => ({ bitmap: { width: 1, height: 1, close } as unknown as ImageBitmap, duration: 100 })),
    ends: Array.from({ length: frames }, (_, index) => (index + 1) * 100),
    duration: frames * 100,
    bounds: [0, 0, 1, 1],
  };
}

class FakeConnection implements WorkspaceConnection {
  connected = true;
  streaming = false;
  readonly listeners = new Set<(event: ConnectionEvent) => void>();
  beginStream = vi.fn(async () => {
    this.streaming = true;
  });
  stop = vi.fn(async () => {
    this.streaming = false;
  });
  pushFrame = vi.fn();
  subscribe(listener: (event: ConnectionEvent) => void) {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }
  emit(event: ConnectionEvent) {
    this.connected = event.connected;
    for (const listener of [...this.listeners]) listener(event);
  }
}

// jsdom's Blob cannot be read as a promise; the engines' can.
function readBlob<T>(blob: Blob, read: (reader: FileReader) => void): Promise<T> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as T);
    reader.onerror = () => reject(reader.error);
    read(reader);
  });
}
Blob.prototype.text ??= function (this: Blob) {
  return readBlob<string>(this, (reader) => reader.readAsText(this));
};
Blob.prototype.arrayBuffer ??= function (this: Blob) {
  return readBlob<ArrayBuffer>(this, (reader) => reader.readAsArrayBuffer(this));
} as Blob["arrayBuffer"];

const CONNECTED: ConnectionEvent = { state: "connected", connected: true };
let errors: string[];
let successes: string[];

beforeEach(() => {
  errors = [];
  successes = [];
  vi.spyOn(toast, "error").mockImplementation((text) => void errors.push(text));
  vi.spyOn(toast, "success").mockImplementation((text) => void successes.push(text));
  vi.mocked(decodeImage).mockImplementation(async (file) => fakeAnimation(file.name));
  localStorage.clear();
  useFreshIndexedDb();
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  localeStore.current = undefined;
});

async function mount(options: { keyboard?: KeyboardModel; snapshot?: ConnectionEvent; connection?: FakeConnection } = {}) {
  const connection = options.connection ?? new FakeConnection();
  const keyboard = options.keyboard ?? WIN60_MODEL;
  const view = render(<Workspace connection={connection} snapshot={options.snapshot ?? CONNECTED} keyboard={keyboard} />);
  // The stored profile is read after a 0 ms timer.
  await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
  const root = screen.getByTestId("workspace");
  return { connection, view, root, keyboard };
}

function pictureInput() {
  return screen.getByLabelText("Chọn ảnh GIF từ máy tính") as HTMLInputElement;
}

async function chooseFile(input: HTMLInputElement, file: File) {
  await act(async () => {
    fireEvent.change(input, { target: { files: [file] } });
  });
}

async function openPicture(name = "cat.png", bytes = 10, lastModified = 5) {
  await chooseFile(pictureInput(), new File([new Uint8Array(bytes)], name, { type: "image/png", lastModified }));
  await waitFor(() => expect(screen.getByTestId("workspace").dataset["animation"]).toBe(name));
}

// The kit's slider: a range input inside a label that also shows its value.
function sliderOf(label: string): HTMLInputElement {
  const input = screen.getByText(label, { selector: "span" }).closest("label")?.querySelector("input");
  if (!input) throw new Error(`no slider ${label}`);
  return input;
}

const click = (element: HTMLElement) => act(async () => void fireEvent.click(element));

describe("opening a picture", () => {
  it("shows a still picture at once, plays its preview and reports it", async () => {
    const { root, connection } = await mount();
    expect(root.dataset).toMatchObject({ state: "connected", mode: "none", playing: "false", animation: "", animationDuration: "0", zoom: "100" });
    expect(screen.getByText("Chưa chọn ảnh")).toBeTruthy();

    await openPicture("cat.png");
    expect(connection.stop).toHaveBeenCalledTimes(1);
    expect(root.dataset).toMatchObject({ playing: "true", animation: "cat.png", animationDuration: "300" });
    expect(screen.getByText("cat.png · 900 × 300 px · 3 khung hình")).toBeTruthy();
    expect(screen.getByText("Đang xem trước")).toBeTruthy();
    expect(successes).toEqual(["Đã mở cat.png. Bạn có thể căn ảnh trước khi phát đèn."]);
    expect(seen.libraryProps?.selectedKey).toBe("file:cat.png:10:5");
    expect(await listPersonalGifs()).toEqual([]);
  });

  it("closes the frames of the picture it replaces and opens the same file twice", async () => {
    await mount();
    await openPicture("a.png");
    const first = seen.preview?.model.animation;
    await openPicture("b.png");
    expect(first?.frames[0]?.bitmap.close).toHaveBeenCalled();
    const file = new File([new Uint8Array(3)], "b.png", { type: "image/png" });
    await chooseFile(pictureInput(), file);
    await chooseFile(pictureInput(), file);
    expect(vi.mocked(decodeImage)).toHaveBeenCalledTimes(4);
  });

  it("keeps the previous picture and shows the failure when a picture cannot be read", async () => {
    const { root } = await mount();
    await openPicture("good.png");
    vi.mocked(decodeImage).mockRejectedValueOnce(new Error("Ảnh cần nhỏ hơn 40 MB."));
    await chooseFile(pictureInput(), new File(["x"], "big.png"));
    await waitFor(() => expect(errors).toEqual(["Ảnh cần nhỏ hơn 40 MB."]));
    expect(root.dataset["animation"]).toBe("good.png");
  });

  it("stores a GIF from disk in the personal library under the typed name before showing it", async () => {
    const { root } = await mount();
    const gif = new File(["GIF89a"], "Dancing Cat.GIF", { type: "image/gif" });
    await chooseFile(pictureInput(), gif);
    const dialog = screen.getByRole("dialog");
    const name = within(dialog).getByLabelText("Tên GIF") as HTMLInputElement;
    expect(name.value).toBe("Dancing Cat");
    expect(decodeImage).not.toHaveBeenCalled();

    fireEvent.change(name, { target: { value: "  Mèo  " } });
    await click(within(dialog).getByRole("button", { name: "Lưu và sử dụng" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    const [stored, ...others] = await listPersonalGifs();
    expect(others).toEqual([]);
    expect(stored).toMatchObject({ title: "Mèo", file: gif, width: 900, height: 300, model: "win60he" });
    expect(root.dataset["animation"]).toBe("Mèo.gif");
    expect(seen.libraryProps?.selectedKey).toBe(`file:Mèo.gif:${gif.size}:${stored?.createdAt}`);
    expect(seen.revision).toBe(1);
  });

  it("refuses an empty name, and keeps the dialog open with both texts when storing fails", async () => {
    const { root } = await mount();
    // A PNG named .gif decodes, but the personal library keeps only GIF data.
    await chooseFile(pictureInput(), new File(["\x89PNG"], "fake.gif"));
    const dialog = screen.getByRole("dialog");
    const name = within(dialog).getByLabelText("Tên GIF");
    fireEvent.change(name, { target: { value: "   " } });
    expect((within(dialog).getByRole("button", { name: "Lưu và sử dụng" }) as HTMLButtonElement).disabled).toBe(true);

    fireEvent.change(name, { target: { value: "fake" } });
    await click(within(dialog).getByRole("button", { name: "Lưu và sử dụng" }));
    await waitFor(() => expect(within(dialog).getByRole("alert").textContent).toBe("Chưa nhập được GIF. Hãy kiểm tra tệp và thử lại."));
    expect(errors).toEqual(["Không lưu được GIF trên máy. Hãy kiểm tra dung lượng trống và thử lại."]);
    expect(name.getAttribute("aria-describedby")).toBe("personal-gif-import-error");
    expect(root.dataset["animation"]).toBe("");

    fireEvent.change(name, { target: { value: "fake 2" } });
    expect(within(dialog).queryByRole("alert")).toBeNull();
    await click(within(dialog).getByRole("button", { name: "Hủy" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("built-in GIFs", () => {
  const item = {
    filename: "cau-vong.gif",
    title: "Cầu vồng",
    description: "",
    tags: [],
    width: 150,
    height: 50,
    bytes: 6,
    models: ["win60he"],
  };

  it("downloads the chosen GIF and opens it with modification time 0", async () => {
    const fetchMock = vi.fn(async () => new Response(new Uint8Array([71, 73, 70, 56, 57, 97]), { status: 200 }));
    vi.stubGlobal("fetch", fetchMock);
    const { root } = await mount();
    await act(async () => seen.librarySelect?.(item));
    await waitFor(() => expect(root.dataset["animation"]).toBe("cau-vong.gif"));
    expect(fetchMock).toHaveBeenCalledWith("/keyboard-config/gifs/cau-vong.gif", expect.objectContaining({ signal: expect.any(AbortSignal) }));
    const file = vi.mocked(decodeImage).mock.calls[0]?.[0] as File;
    expect([file.name, file.type, file.lastModified, file.size]).toEqual(["cau-vong.gif", "image/gif", 0, 6]);
    expect(seen.libraryProps?.selectedKey).toBe("file:cau-vong.gif:6:0");
  });

  it("shows the download failure, and ignores an item made for another model", async () => {
    const fetchMock = vi.fn(async () => new Response("missing", { status: 404 }));
    vi.stubGlobal("fetch", fetchMock);
    await mount();
    await act(async () => seen.librarySelect?.({ ...item, models: ["aula-f75"] }));
    expect(fetchMock).not.toHaveBeenCalled();
    await act(async () => seen.librarySelect?.(item));
    await waitFor(() => expect(errors).toEqual(["Không tải được GIF. Bạn thử chọn lại nhé."]));
    expect(decodeImage).not.toHaveBeenCalled();
  });

  it("opens a personal GIF handed over by its panel without storing it again", async () => {
    const { root } = await mount();
    await act(async () => seen.personalSelect?.(new File(["GIF89a"], "Mèo.gif", { type: "image/gif", lastModified: 99 })));
    await waitFor(() => expect(root.dataset["animation"]).toBe("Mèo.gif"));
    expect(await listPersonalGifs()).toEqual([]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("LED output", () => {
  it("plays on the keyboard and stops", async () => {
    const { root, connection } = await mount();
    expect((screen.getByTestId("play") as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByTestId("stop") as HTMLButtonElement).disabled).toBe(true);
    await openPicture();
    connection.stop.mockClear();

    await click(screen.getByTestId("play"));
    expect(connection.beginStream).toHaveBeenCalledTimes(1);
    expect(root.dataset).toMatchObject({ mode: "gif", playing: "true" });
    expect(screen.getByText("Đang phát lên bàn phím")).toBeTruthy();
    expect(seen.preview?.model.mode).toBe("gif");

    await click(screen.getByTestId("stop"));
    expect(connection.stop).toHaveBeenCalledTimes(1);
    expect(root.dataset).toMatchObject({ mode: "none", playing: "false" });
    expect(screen.getByText("Đã tạm dừng")).toBeTruthy();
    expect((screen.getByTestId("stop") as HTMLButtonElement).disabled).toBe(true);

    await click(screen.getByTestId("preview"));
    expect(root.dataset).toMatchObject({ mode: "none", playing: "true" });
  });

  it("cannot play while the keyboard is not connected", async () => {
    await mount({ snapshot: { state: "disconnected", connected: false } });
    await openPicture();
    expect((screen.getByTestId("play") as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: /Đỏ/ }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("gives the keyboard back when Stop comes before the stream is up", async () => {
    const { root, connection } = await mount();
    await openPicture();
    const begun = deferred<void>();
    connection.beginStream.mockReturnValueOnce(begun.promise);
    connection.stop.mockClear();
    await click(screen.getByTestId("play"));
    expect((screen.getByTestId("play") as HTMLButtonElement).disabled).toBe(true);
    await click(screen.getByTestId("stop"));
    await act(async () => begun.resolve());
    expect(connection.stop).toHaveBeenCalledTimes(2);
    expect(root.dataset["mode"]).toBe("none");
    expect((screen.getByTestId("play") as HTMLButtonElement).disabled).toBe(false);
  });

  it("on a lost connection drops the mode without a stop, and a pending start stops the stream again", async () => {
    const { root, connection } = await mount();
    await openPicture();
    await click(screen.getByTestId("play"));
    connection.stop.mockClear();
    await act(async () => connection.emit({ state: "disconnected", connected: false }));
    expect(root.dataset).toMatchObject({ mode: "none", playing: "false" });
    expect(connection.stop).not.toHaveBeenCalled();

    // Reconnected; this time the keyboard goes away while the start is pending.
    await act(async () => connection.emit(CONNECTED));
    const begun = deferred<void>();
    connection.beginStream.mockReturnValueOnce(begun.promise);
    await click(screen.getByTestId("play"));
    await act(async () => connection.emit({ state: "disconnected", connected: false }));
    await act(async () => begun.resolve());
    expect(connection.stop).toHaveBeenCalledTimes(1);
    expect(root.dataset["mode"]).toBe("none");
  });

  it("lights a solid colour without a picture", async () => {
    const { root, connection } = await mount();
    await click(screen.getByRole("button", { name: /Xanh lá/ }));
    expect(connection.beginStream).toHaveBeenCalledTimes(1);
    expect(root.dataset).toMatchObject({ mode: "solid", playing: "false" });
    expect(seen.preview?.model.color).toEqual([0, 255, 0]);
    expect(screen.getByText("Đang thử màu đơn")).toBeTruthy();
  });

  it("keeps the mode and shows the failure when the stream cannot begin", async () => {
    const { root, connection } = await mount();
    connection.beginStream.mockRejectedValueOnce(new Error());
    await click(screen.getByRole("button", { name: /Đỏ/ }));
    expect(errors).toEqual(["Không phát được đèn."]);
    expect(root.dataset["mode"]).toBe("none");
    connection.stop.mockRejectedValueOnce(new Error("Device is closed."));
    await openPicture();
    expect(errors[1]).toBe("Thiết bị đã đóng kết nối.");
  });

  it("stops and reports a render failure of the engine", async () => {
    const { root, connection } = await mount();
    await click(screen.getByRole("button", { name: /Đỏ/ }));
    connection.stop.mockClear();
    await act(async () => seen.preview?.onFailure("HID_FRAME_RENDER [Previewv1 source=Error; mode=solid; frame=-1; frames=0]"));
    expect(connection.stop).toHaveBeenCalledTimes(1);
    expect(root.dataset["mode"]).toBe("none");
    expect(errors).toEqual([
      "Không dựng được khung màu. Hãy mở lại ảnh hoặc GIF. [Previewv1 source=Error; mode=solid; frame=-1; frames=0]",
    ]);
  });

  it("shows the clock fallback notice and the connection's error", async () => {
    await mount({ snapshot: { state: "disconnected", connected: false, error: "Device is closed." } });
    expect(screen.getByRole("alert").textContent).toBe("Thiết bị đã đóng kết nối.");
    await act(async () => seen.preview?.onClockFallback());
    expect(screen.getByText(/bộ định thời dự phòng/)).toBeTruthy();
  });

  it("shows the decode's progress and cancels it for a new pick: the old picture is never shown", async () => {
    let first: { signal: AbortSignal; progress: (percent: number) => void; finish: () => void } | undefined;
    const late = fakeAnimation("slow.png");
    vi.mocked(decodeImage).mockImplementationOnce(
      (_file, signal, progress) =>
        new Promise((resolve) => {
          // A decoder that finishes even after the cancel: its result must still not be shown.
          first = { signal, progress, finish: () => resolve(late) };
        }),
    );
    const { root } = await mount();
    await chooseFile(pictureInput(), new File(["x"], "slow.png"));
    await act(async () => first?.progress(42));
    expect(screen.getByRole("button", { name: /Đang đọc 42%/ })).toBeTruthy();
    await act(async () => seen.personalSelect?.(new File(["GIF89a"], "next.gif", { type: "image/gif" })));
    expect(first?.signal.aborted).toBe(true);
    await waitFor(() => expect(root.dataset["animation"]).toBe("next.gif"));
    await act(async () => first?.finish());
    expect(root.dataset["animation"]).toBe("next.gif");
    expect(late.frames[0]!.bitmap.close).toHaveBeenCalled();
    expect(successes).toEqual([expect.stringContaining("next.gif")]);
    expect(errors).toEqual([]);
  });

  it("on closing aborts the decode in progress without a toast and gives the keyboard back", async () => {
    let signal: AbortSignal | undefined;
    vi.mocked(decodeImage).mockImplementationOnce((_file, given) => {
      signal = given;
      return new Promise((_, reject) => given.addEventListener("abort", () => reject(given.reason)));
    });
    const { view, connection } = await mount();
    await chooseFile(pictureInput(), new File(["x"], "slow.png"));
    expect(screen.getByRole("button", { name: /Đang đọc 0%/ })).toBeTruthy();
    connection.stop.mockClear();
    view.unmount();
    await act(async () => undefined);
    expect(signal?.aborted).toBe(true);
    expect(connection.stop).toHaveBeenCalledTimes(1);
    expect(errors).toEqual([]);
  });
});

describe("profile", () => {
  const zoomSlider = () => sliderOf("Kích thước");

  function captureExports() {
    const blobs: Blob[] = [];
    const names: string[] = [];
    vi.stubGlobal("URL", Object.assign(URL, {
      createObjectURL: vi.fn((blob: Blob) => {
        blobs.push(blob);
        return "blob:profile";
      }),
      revokeObjectURL: vi.fn(),
    }));
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      names.push(this.download);
    });
    return { blobs, names };
  }

  it("exports the working placement without storing it, and imports it back", async () => {
    const exports = captureExports();
    const first = await mount();
    await openPicture("cat.png");
    fireEvent.change(zoomSlider(), { target: { value: "250" } });
    expect(first.root.dataset["zoom"]).toBe("250");
    await click(screen.getByRole("button", { name: /Xuất cấu hình/ }));
    expect(exports.names).toEqual(["win60he-config.json"]);
    expect(exports.blobs[0]?.type).toBe("application/json");
    const text = await exports.blobs[0]!.text();
    expect(text).toContain('\n  "schema": 1,');
    expect(JSON.parse(text).placements["file:cat.png:10:5"].zoom).toBe(250);
    expect(localStorage.getItem(WIN60_MODEL.profileKey)).toBeNull();
    first.view.unmount();

    // A fresh workspace with the same picture open takes the placement from the imported file.
    const second = await mount();
    await openPicture("cat.png");
    expect(second.root.dataset["zoom"]).toBe("100");
    await click(screen.getByRole("button", { name: /Xuất cấu hình/ }));
    const file = new File([text], "win60he-config.json", { type: "application/json" });
    await chooseFile(screen.getByLabelText("Nhập cấu hình bàn phím") as HTMLInputElement, file);
    await waitFor(() => expect(second.root.dataset["zoom"]).toBe("250"));
    expect(successes).toContain("Đã nhập cấu hình LED.");
    expect(JSON.parse(localStorage.getItem(WIN60_MODEL.profileKey) ?? "{}").placements["file:cat.png:10:5"].zoom).toBe(250);
  });

  // A profile stored with the most placements a profile may hold, with keys of a given length.
  function storeFullProfile(keyLength: number) {
    const placements: Record<string, unknown> = {};
    for (let i = 0; i < 1000; i++) placements[`file:${String(i).padEnd(keyLength - 13, "x")}.gif:1:0`] = { zoom: 150 };
    const profile = { schema: 1, device: WIN60_MODEL.deviceId, model: WIN60_MODEL.id, mapping: WIN60_MODEL.mapping, placements };
    localStorage.setItem(WIN60_MODEL.profileKey, JSON.stringify(profile));
  }

  it("exports what is saved when a new picture's working placement would be one too many, and it imports back", async () => {
    const exports = captureExports();
    // Indented, these 1,000 placements would pass the import limit.
    storeFullProfile(100);
    await mount();
    await openPicture("cat.png");
    fireEvent.change(zoomSlider(), { target: { value: "250" } });
    await click(screen.getByRole("button", { name: /Xuất cấu hình/ }));
    expect(errors).toEqual([]);
    expect(exports.names).toEqual(["win60he-config.json"]);
    const text = await exports.blobs[0]!.text();
    expect(exports.blobs[0]!.size).toBeLessThanOrEqual(262_144);
    const placements = JSON.parse(text).placements;
    expect(Object.keys(placements)).toHaveLength(1000);
    expect(placements["file:cat.png:10:5"]).toBeUndefined();

    localStorage.clear();
    const file = new File([text], "win60he-config.json", { type: "application/json" });
    await chooseFile(screen.getByLabelText("Nhập cấu hình bàn phím") as HTMLInputElement, file);
    await waitFor(() => expect(successes).toContain("Đã nhập cấu hình LED."));
    expect(errors).toEqual([]);
    expect(localStorage.getItem(WIN60_MODEL.profileKey)).toBe(JSON.stringify(JSON.parse(text)));
  });

  it("writes nothing and says why when the profile is too large for a file it could import", async () => {
    const exports = captureExports();
    storeFullProfile(600);
    await mount();
    await click(screen.getByRole("button", { name: /Xuất cấu hình/ }));
    expect(exports.names).toEqual([]);
    expect(exports.blobs).toEqual([]);
    expect(errors).toEqual([
      "Cấu hình quá lớn để xuất ra tệp (tệp cần nhỏ hơn 256 KB). Căn GIF và bảng LED vẫn được lưu trên máy này.",
    ]);
  });

  it("saves the placement locally and finds it again in the next workspace", async () => {
    const first = await mount();
    await openPicture("cat.png");
    fireEvent.change(zoomSlider(), { target: { value: "180" } });
    await click(screen.getByRole("button", { name: /Lưu căn GIF trên máy/ }));
    expect(successes).toContain("Đã lưu căn chỉnh riêng cho GIF này.");
    const stored = localStorage.getItem(WIN60_MODEL.profileKey) ?? "";
    expect(stored).not.toContain("\n");
    first.view.unmount();

    const second = await mount();
    await openPicture("cat.png");
    expect(second.root.dataset["zoom"]).toBe("180");
    // "Reset" changes only the working placement.
    await click(screen.getByRole("button", { name: "Đặt lại căn ảnh" }));
    expect(second.root.dataset["zoom"]).toBe("100");
    expect(localStorage.getItem(WIN60_MODEL.profileKey)).toBe(stored);
  });

  it.each([
    ["a file that is not JSON", "not json", "Thao tác không thành công. Hãy thử lại hoặc kiểm tra tệp và kết nối USB."],
    ["a file of another model", JSON.stringify({ model: "aula-f75", device: "258A:010C", mapping: {} }), "Tệp này không dành cho AULA WIN60 HE."],
    ["a file over 256 KB", " ".repeat(262_145), "Tệp cấu hình cần nhỏ hơn 256 KB."],
  ])("refuses %s and keeps the profile", async (_, content, text) => {
    const { connection } = await mount();
    connection.stop.mockClear();
    await chooseFile(screen.getByLabelText("Nhập cấu hình bàn phím") as HTMLInputElement, new File([content], "x.json"));
    await waitFor(() => expect(errors).toEqual([text]));
    expect(connection.stop).not.toHaveBeenCalled();
    expect(localStorage.getItem(WIN60_MODEL.profileKey)).toBeNull();
  });

  it("falls back to the factory table when the stored profile cannot be read, and leaves the entry alone", async () => {
    localStorage.setItem(WIN60_MODEL.profileKey, "{broken");
    await mount();
    expect(errors).toEqual(["Cấu hình đã lưu không đọc được. Đang dùng bảng LED gốc."]);
    expect(seen.preview?.model.mapping).toEqual(WIN60_MODEL.mapping);
    expect(localStorage.getItem(WIN60_MODEL.profileKey)).toBe("{broken");
  });

  it("keeps a profile applied for this run when storage refuses it", async () => {
    await mount();
    await openPicture("cat.png");
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    await click(screen.getByRole("button", { name: /Lưu căn GIF trên máy/ }));
    expect(errors).toEqual(["Đã áp dụng tạm nhưng chưa lưu được trên trình duyệt. Bạn có thể xuất cấu hình ra file."]);
    expect(successes).not.toContain("Đã lưu căn chỉnh riêng cho GIF này.");
  });
});

describe("screen texts", () => {
  it.each([
    [WIN60_MODEL.id, WIN60_MODEL, "Đóng trang sẽ dừng GIF và trở về hiệu ứng đã lưu trên bàn phím.", "Bản desktop này chưa hỗ trợ lưu hiệu ứng vào bộ nhớ bàn phím."],
    [HERO68_MODEL.id, HERO68_MODEL, "Bấm Dừng trước khi đóng trang để khôi phục đèn đã đọc.", "HERO68 HE hiện hỗ trợ phát màu trực tiếp."],
  ])("help for %s", async (_, keyboard, stop, memory) => {
    await mount({ keyboard });
    expect(screen.getByText(new RegExp(stop.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")))).toBeTruthy();
    expect(screen.getByText(new RegExp(memory.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")))).toBeTruthy();
  });

  it("writes the reference line and the speed in English", async () => {
    localeStore.current = "en";
    await mount();
    expect(screen.getByTestId("reference-line").textContent).toBe(
      `Khung GIF AULA WIN60 HE: ${WIN60_MODEL.reference.width} × ${WIN60_MODEL.reference.height} px · 61 keys`,
    );
    expect(sliderOf("Speed").closest("label")?.textContent).toContain("1.00×");
    expect(screen.getByRole("button", { name: "Reset image placement" })).toBeTruthy();
  });

  it("offers the reference picture and prompt as downloads of the model's files, never as pages to open", async () => {
    localeStore.current = "en";
    await mount({ keyboard: HERO68_MODEL });
    for (const [name, href] of [
      ["Download reference PNG", "/keyboard-config/hero68-he-grid-900x281.png"],
      ["Download AI prompt", "/keyboard-config/hero68-he-ai-prompt.txt"],
    ] as const) {
      const link = screen.getByRole("link", { name }) as HTMLAnchorElement;
      expect(link.getAttribute("href")).toBe(href);
      expect(link.hasAttribute("download")).toBe(true);
      expect(link.target).toBe("");
    }
    // The header carries the model's experimental badge beside its layout label.
    expect(screen.getByTestId("experimental-badge").textContent).toBe("Experimental");
  });
});

describe("LED calibration", () => {
  async function openCalibration(options: Parameters<typeof mount>[0] = {}) {
    const mounted = await mount(options);
    return { ...mounted, ...(await openDialog()) };
  }

  async function openDialog() {
    await click(screen.getByTestId("check-leds"));
    const dialog = screen.getByRole("dialog");
    const field = within(dialog).getByLabelText("Ô LED") as HTMLInputElement;
    const button = (name: string) => within(dialog).getByRole("button", { name }) as HTMLButtonElement;
    return { dialog, field, button };
  }

  it("stops a playing GIF on opening, lights the slot under test and follows slot changes", async () => {
    const { root, connection } = await mount();
    await openPicture();
    await click(screen.getByTestId("play"));
    expect(root.dataset["mode"]).toBe("gif");
    connection.stop.mockClear();
    connection.beginStream.mockClear();

    const { dialog, field, button } = await openDialog();
    expect(connection.stop).toHaveBeenCalledTimes(1);
    expect(root.dataset).toMatchObject({ mode: "none", playing: "false" });
    // Esc is the first WIN60 HE key, on slot 22.
    expect(field.value).toBe("22");
    expect(within(dialog).getByRole("button", { name: "Chọn phím Esc" }).getAttribute("aria-pressed")).toBe("true");
    expect(within(dialog).getByText(/Bấm Thử ô LED khi bạn sẵn sàng nhìn bàn phím\. Một số ô không có đèn vật lý\./)).toBeTruthy();

    await click(button("Thử ô LED"));
    expect(connection.beginStream).toHaveBeenCalledTimes(1);
    expect(root.dataset).toMatchObject({ mode: "calibration", playing: "false" });
    expect(seen.preview?.model).toMatchObject({ mode: "calibration", slot: 22, selectedKey: 1 });
    expect(within(dialog).getByText(/Đang chiếu ô LED 22\. Các ô LED khác tắt\./)).toBeTruthy();

    await click(button("Ô sau"));
    expect(seen.preview?.model.slot).toBe(23);
    expect(connection.beginStream).toHaveBeenCalledTimes(1);

    await click(button("Đóng / dừng thử"));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(connection.stop).toHaveBeenCalledTimes(2);
    expect(root.dataset["mode"]).toBe("none");
  });

  it("keeps the slot field a number or empty, never NaN", async () => {
    const { field, button, dialog } = await openCalibration();
    fireEvent.change(field, { target: { value: "999" } });
    expect(field.value).toBe("131");
    expect(button("Ô sau").disabled).toBe(true);
    fireEvent.change(field, { target: { value: "2.6" } });
    expect(field.value).toBe("3");
    fireEvent.change(field, { target: { value: "" } });
    expect(field.value).toBe("");
    expect(seen.preview?.model.slot).toBeNull();
    expect(button("Thử ô LED").disabled).toBe(true);
    expect(button("Gán cho phím").disabled).toBe(true);
    expect(button("Ô trước").disabled).toBe(true);
    await click(button("Ô sau"));
    expect(field.value).toBe("1");
    expect(dialog.textContent).not.toContain("NaN");
  });

  it("swaps slots on assign, saves the table for every later frame, and drops unsaved changes", async () => {
    const { dialog, field, button, connection } = await openCalibration();
    // Give Esc (slot 22) the slot of key "1" (id 15, slot 23).
    fireEvent.change(field, { target: { value: "23" } });
    await click(button("Gán cho phím"));
    expect(successes).toEqual(["Đã gán Esc vào ô LED 23; đổi chỗ với 1. Bấm lưu để áp dụng."]);
    // Nothing applies before saving.
    expect(seen.preview?.model.mapping[1]).toBe(22);

    await click(within(dialog).getByRole("button", { name: "Chọn phím 1" }));
    expect(field.value).toBe("22");
    fireEvent.change(field, { target: { value: "5" } });
    await click(button("Gán cho phím"));
    expect(successes[1]).toBe("Đã gán 1 vào ô LED 5. Bấm lưu để áp dụng.");

    connection.stop.mockClear();
    await click(button("Lưu bảng LED"));
    expect(successes[2]).toBe("Đã lưu bảng LED cho các GIF.");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(connection.stop).toHaveBeenCalledTimes(1);
    expect(seen.preview?.model.mapping).toMatchObject({ 1: 23, 15: 5 });
    expect(JSON.parse(localStorage.getItem(WIN60_MODEL.profileKey) ?? "{}").mapping).toMatchObject({ 1: 23, 15: 5 });

    // "Default mapping" then closing without saving leaves the profile as saved.
    await click(screen.getByTestId("check-leds"));
    const again = screen.getByRole("dialog");
    expect((within(again).getByLabelText("Ô LED") as HTMLInputElement).value).toBe("23");
    await click(within(again).getByRole("button", { name: "Bảng gốc" }));
    expect((within(again).getByLabelText("Ô LED") as HTMLInputElement).value).toBe("22");
    await click(within(again).getByRole("button", { name: "Đóng / dừng thử" }));
    await click(screen.getByTestId("check-leds"));
    expect((within(screen.getByRole("dialog")).getByLabelText("Ô LED") as HTMLInputElement).value).toBe("23");
    expect(seen.preview?.model.mapping).toMatchObject({ 1: 23, 15: 5 });
  });

  it("names the shifted modifier keys and gives the HERO68 HE its own hint", async () => {
    const { dialog, field, button } = await openCalibration({ keyboard: HERO68_MODEL });
    expect(within(dialog).getByText(/68 ô LED tương ứng 68 phím, có cả Fn và phím mũi tên\./)).toBeTruthy();
    await click(within(dialog).getByRole("button", { name: "Chọn phím Shift trái" }));
    // Right Shift (id 66) sits on slot 55.
    fireEvent.change(field, { target: { value: "55" } });
    await click(button("Gán cho phím"));
    expect(successes).toEqual(["Đã gán Shift trái vào ô LED 55; đổi chỗ với Shift phải. Bấm lưu để áp dụng."]);
  });

  it("still closes, with the table applied for this run, when storing fails", async () => {
    const { field, button } = await openCalibration();
    fireEvent.change(field, { target: { value: "23" } });
    await click(button("Gán cho phím"));
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    await click(button("Lưu bảng LED"));
    expect(errors).toEqual(["Đã áp dụng tạm nhưng chưa lưu được trên trình duyệt. Bạn có thể xuất cấu hình ra file."]);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(seen.preview?.model.mapping).toMatchObject({ 1: 23, 15: 22 });
  });

  it("closes without a stop when the keyboard disconnects", async () => {
    const { connection } = await openCalibration();
    connection.stop.mockClear();
    await act(async () => connection.emit({ state: "disconnected", connected: false }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(connection.stop).not.toHaveBeenCalled();
  });
});
