import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ConnectionEvent } from "../keyboards/adapters/types";
import { localeStore } from "../i18n";
import { NEWSTAR_3256_MODEL, NEWSTAR_MODEL, WIN68_MODEL } from "../keyboards/models";
import { toast } from "../kit";
import { deferred } from "../testing/deferred";
import { App } from "./App";
import type { AppHeaderProps } from "./AppHeader";

vi.mock("../bridge/bridge", async () => (await import("./fakeCore.testkit")).fakeBridgeModule);
vi.mock("../player/workspace", () => import("./workspaceStub.testkit"));

// The connection managers App creates, one per generation, with their calls.
const managers = vi.hoisted(() => [] as FakeConnection[]);
interface FakeConnection {
  calls: string[];
  connected: boolean;
  streaming: boolean;
  emit(event: ConnectionEvent): void;
  failDisconnect?: unknown;
  hold?: Promise<void>;
}

vi.mock("../keyboards/connection", () => ({
  KeyboardConnection: class {
    calls: string[] = [];
    connected = false;
    streaming = false;
    failDisconnect: unknown;
    hold: Promise<void> | undefined;
    private listeners = new Set<(event: ConnectionEvent) => void>();
    constructor() {
      managers.push(this as unknown as FakeConnection);
    }
    subscribe(listener: (event: ConnectionEvent) => void) {
      this.listeners.add(listener);
      return () => this.listeners.delete(listener);
    }
    emit(event: ConnectionEvent) {
      for (const listener of this.listeners) listener(event);
    }
    async connect() {
      this.calls.push("connect");
      await this.hold;
    }
    async stop() {
      this.calls.push("stop");
    }
    async disconnect() {
      this.calls.push("disconnect");
      if (this.failDisconnect !== undefined) throw this.failDisconnect;
    }
    async dispose() {
      this.calls.push("dispose");
    }
  },
}));

// The header as App drives it: its properties are kept for the test to use.
let header: AppHeaderProps;
vi.mock("./AppHeader", () => ({
  AppHeader: (props: AppHeaderProps) => {
    header = props;
    return null;
  },
}));

const flush = () => act(async () => {});
const workspace = () => screen.queryByTestId("workspace-slot");
const emit = (event: ConnectionEvent) => act(() => managers.at(-1)!.emit(event));

describe("App: the main screen's lifecycle", () => {
  let toastErrors: string[];
  beforeEach(() => {
    managers.length = 0;
    localeStore.current = "vi";
    toastErrors = [];
    vi.spyOn(toast, "error").mockImplementation((text) => void toastErrors.push(text));
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    localeStore.current = undefined;
  });

  it("follows the connected keyboard's model and builds a new workspace for each model record", async () => {
    render(<App />);
    await flush();
    expect(header.keyboard.name).toBe("AULA WIN60 HE");
    expect(header.canConnect).toBe(true);
    const first = workspace()!;
    emit({ state: "connected", connected: true, model: WIN68_MODEL });
    expect(header.keyboard).toBe(WIN68_MODEL);
    expect(header.connected).toBe(true);
    expect(header.streaming).toBe(false);
    expect(workspace()).not.toBe(first);
    expect(workspace()!.dataset.model).toBe("win68-he");
    emit({ state: "streaming", connected: true, model: WIN68_MODEL });
    expect(header.streaming).toBe(true);

    // Two records share an id; a different device id is a different workspace.
    act(() => header.onKeyboardChange(NEWSTAR_MODEL));
    const newStar = workspace()!;
    act(() => header.onKeyboardChange(NEWSTAR_3256_MODEL));
    expect(workspace()).not.toBe(newStar);
  });

  it("keeps busy while connecting and ignores a second connect", async () => {
    render(<App />);
    await flush();
    const pending = deferred<void>();
    managers[0]!.hold = pending.promise;
    act(() => header.onConnect());
    expect(header.busy).toBe(true);
    act(() => header.onConnect());
    act(() => header.onDisconnect());
    expect(managers[0]!.calls).toEqual(["connect"]);
    pending.resolve();
    await flush();
    expect(header.busy).toBe(false);
  });

  it.each([
    ["an error", new Error("HID_WRITE_TIMEOUT"), "Bàn phím chưa phản hồi. Hãy thoát bản EXE và driver RGB khác rồi thử lại."],
    ["something that is not an error", "nope", "Chưa ngắt được kết nối."],
  ])("describes a failed disconnect: %s", async (_, failure, text) => {
    render(<App />);
    await flush();
    managers[0]!.failDisconnect = failure;
    act(() => header.onDisconnect());
    await flush();
    expect(toastErrors).toEqual([text]);
    expect(header.busy).toBe(false);
  });

  it("releases the keyboard for an install and builds a fresh manager afterwards", async () => {
    render(<App />);
    await flush();
    emit({ state: "streaming", connected: true, model: WIN68_MODEL });
    let prepared: Promise<void> | undefined;
    act(() => {
      prepared = header.prepareInstall();
      // The workspace is gone at once, before the release has even started.
      expect(workspace()).toBeNull();
    });
    await act(() => prepared!);
    expect(managers[0]!.calls).toEqual(["stop", "disconnect", "dispose"]);
    expect(header.updating).toBe(true);
    // Connect and a second install do nothing meanwhile.
    act(() => header.onConnect());
    expect(managers[0]!.calls).not.toContain("connect");
    await expect(header.prepareInstall()).rejects.toThrow("Connection busy");

    act(() => header.finishInstall());
    await flush();
    expect(managers).toHaveLength(2);
    expect(header.updating).toBe(false);
    expect(header.connected).toBe(false);
    expect(header.canConnect).toBe(true);
    expect(workspace()!.dataset.state).toBe("disconnected");
    // Events of the replaced manager are ignored.
    act(() => managers[0]!.emit({ state: "connected", connected: true, model: WIN68_MODEL }));
    expect(header.connected).toBe(false);
    // A second finish without an install does nothing.
    act(() => header.finishInstall());
    expect(managers).toHaveLength(2);
  });

  it("refuses an install while busy", async () => {
    render(<App />);
    await flush();
    managers[0]!.hold = new Promise(() => {});
    act(() => header.onConnect());
    await expect(header.prepareInstall()).rejects.toThrow("Connection busy");
    expect(workspace()).not.toBeNull();
  });

  it("disposes its manager when it unmounts", async () => {
    const { unmount } = render(<App />);
    await flush();
    unmount();
    expect(managers[0]!.calls).toEqual(["dispose"]);
  });
});
