import { afterEach, describe, expect, it, vi } from "vitest";
import { EventSourceListeners } from "../testing/eventSourceListeners";
import { createBridge } from "./bridge";
import {
  detectTransport,
  installTransport,
  STREAM_CONFIRM_LIMIT_MS,
  type CommandArgs,
  type HostWindow,
  type ShellMessageHandler,
  type Transport,
} from "./transports";

// The desktop shell's message handler: records each message and answers from a script.
function fakeShell(answer: (message: { cmd: string; args: CommandArgs }) => Promise<unknown>) {
  const messages: { cmd: string; args: CommandArgs }[] = [];
  const handler: ShellMessageHandler = {
    postMessage(text) {
      const message = JSON.parse(text) as { cmd: string; args: CommandArgs };
      messages.push(message);
      return answer(message);
    },
  };
  return { handler, messages };
}

// A stand-in for the devhost's event stream.
class FakeEventSource extends EventSourceListeners {
  static opened: FakeEventSource[] = [];
  closed = false;
  readyState = 0;
  constructor(readonly url: string) {
    super();
    FakeEventSource.opened.push(this);
  }
  close() {
    this.closed = true;
    this.readyState = 2;
  }
  send(type: string, data: string) {
    this.deliver(type, data);
  }
  // What the devhost sends first on every stream it has registered.
  confirm() {
    this.readyState = 1;
    this.deliver("ready", "null");
  }
  // A stream the server refused: EventSource gives up on it.
  refuse() {
    this.readyState = 2;
    this.deliver("error", "");
  }
}

// Whether `promise` has settled by the time the pending microtasks have run.
async function settled(promise: Promise<unknown>): Promise<boolean> {
  let done = false;
  promise.then(
    () => (done = true),
    () => (done = true),
  );
  await new Promise((resolve) => setTimeout(resolve, 0));
  return done;
}

function hostWindow(overrides: Partial<HostWindow> = {}): HostWindow {
  return {
    location: { protocol: "http:", hostname: "127.0.0.1" },
    fetch: () => Promise.reject(new Error("no network in this test")),
    EventSource: FakeEventSource,
    ...overrides,
  };
}

function jsonResponse(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });
}

afterEach(() => {
  FakeEventSource.opened = [];
  vi.restoreAllMocks();
});

describe("desktop shell transport", () => {
  function shellBridge(answer: (message: { cmd: string; args: CommandArgs }) => Promise<unknown>) {
    const shell = fakeShell(answer);
    const win = hostWindow({ location: { protocol: "corvessa:", hostname: "app" }, webkit: { messageHandlers: { corvessa: shell.handler } } });
    const bridge = createBridge(installTransport(win));
    return { bridge, win, messages: shell.messages };
  }

  it("posts {cmd, args} and resolves with the ok value", async () => {
    const { bridge, messages } = shellBridge(async () => JSON.stringify({ ok: 7 }));
    expect(bridge.isDesktopShell).toBe(true);
    await expect(bridge.invoke("hid_open", { id: "00ec5fda83166c45" })).resolves.toBe(7);
    expect(messages).toEqual([{ cmd: "hid_open", args: { id: "00ec5fda83166c45" } }]);
  });

  it("sends an empty argument object when none is given", async () => {
    const { bridge, messages } = shellBridge(async () => JSON.stringify({ ok: null }));
    await expect(bridge.invoke("hid_list")).resolves.toBeNull();
    expect(messages).toEqual([{ cmd: "hid_list", args: {} }]);
  });

  it("rejects with the core's error value", async () => {
    const { bridge } = shellBridge(async () => JSON.stringify({ err: "HID_BUSY" }));
    await expect(bridge.invoke("hid_write", { session: 1, reportId: 0, data: [1] })).rejects.toBe("HID_BUSY");
  });

  it.each([
    ["a refused call", () => Promise.reject(new Error("operation not allowed"))],
    ["a reply that is not JSON", async () => "{ok"],
    ["a reply that is not text", async () => ({ ok: 1 })],
    ["an envelope without ok or err", async () => JSON.stringify({ value: 1 })],
  ])("rejects with an Error on %s", async (_case, answer) => {
    const { bridge } = shellBridge(answer);
    await expect(bridge.invoke("hid_list")).rejects.toBeInstanceOf(Error);
  });

  it("delivers events the shell dispatches to the listeners of that event only", async () => {
    const { bridge, win } = shellBridge(async () => JSON.stringify({ ok: null }));
    const input = vi.fn();
    const visibility = vi.fn();
    const stopInput = await bridge.listen("hid-input", input);
    await bridge.listen("desktop-visibility", visibility);

    win.__CORVESSA_DISPATCH_EVENT__?.("hid-input", { session: 3, reportId: 1, data: [1, 2] });
    win.__CORVESSA_DISPATCH_EVENT__?.("desktop-close", null);
    expect(input).toHaveBeenCalledExactlyOnceWith({ session: 3, reportId: 1, data: [1, 2] });
    expect(visibility).not.toHaveBeenCalled();

    stopInput();
    stopInput();
    win.__CORVESSA_DISPATCH_EVENT__?.("hid-input", { session: 3, reportId: 1, data: [3] });
    win.__CORVESSA_DISPATCH_EVENT__?.("desktop-visibility", false);
    expect(input).toHaveBeenCalledTimes(1);
    expect(visibility).toHaveBeenCalledExactlyOnceWith(false);
  });

  it("keeps delivering to the other listeners when one throws", async () => {
    const { bridge, win } = shellBridge(async () => JSON.stringify({ ok: null }));
    vi.spyOn(console, "error").mockImplementation(() => {});
    const after = vi.fn();
    await bridge.listen("desktop-quit", () => {
      throw new Error("boom");
    });
    await bridge.listen("desktop-quit", after);
    win.__CORVESSA_DISPATCH_EVENT__?.("desktop-quit", null);
    expect(after).toHaveBeenCalledOnce();
  });
});

describe("devhost HTTP transport", () => {
  function httpBridge(fetch: HostWindow["fetch"]) {
    const win = hostWindow({ fetch });
    return createBridge(installTransport(win));
  }

  it("POSTs the argument object as JSON to /ipc/COMMAND and resolves with ok", async () => {
    const fetch = vi.fn<HostWindow["fetch"]>(async () => jsonResponse(200, { ok: [0x07, 0x41] }));
    const bridge = httpBridge(fetch);
    expect(bridge.isDesktopShell).toBe(true);
    await expect(bridge.invoke("hid_read_feature", { session: 2, reportId: 7 })).resolves.toEqual([0x07, 0x41]);
    expect(fetch).toHaveBeenCalledOnce();
    const [url, init] = fetch.mock.calls[0] ?? [];
    expect(url).toBe("/ipc/hid_read_feature");
    expect(init?.method).toBe("POST");
    expect(new Headers(init?.headers).get("Content-Type")).toBe("application/json");
    expect(JSON.parse(String(init?.body))).toEqual({ session: 2, reportId: 7 });
  });

  it("names its page on every call and on its event stream, and each page load anew", async () => {
    const fetch = vi.fn<HostWindow["fetch"]>(async () => jsonResponse(200, { ok: null }));
    const first = httpBridge(fetch);
    await first.invoke("hid_list");
    await first.invoke("hid_list");
    void first.listen("hid-input", () => {});
    await httpBridge(fetch).invoke("hid_list");
    const pages = fetch.mock.calls.map(([, init]) => new Headers(init?.headers).get("X-Corvessa-Page"));
    expect(pages[0]).toMatch(/^[0-9a-f]{32}$/);
    expect(pages[1]).toBe(pages[0]);
    expect(pages[2]).not.toBe(pages[0]);
    expect(FakeEventSource.opened[0]?.url).toBe(`/ipc/events?page=${pages[0]}`);
  });

  it.each([
    [200, { err: "HID_DEVICE_UNAVAILABLE" }, "HID_DEVICE_UNAVAILABLE"],
    [403, { err: "operation not allowed" }, "operation not allowed"],
  ])("rejects with err from an HTTP %i reply", async (status, body, expected) => {
    const bridge = httpBridge(async () => jsonResponse(status, body));
    await expect(bridge.invoke("hid_open", { id: "x" })).rejects.toBe(expected);
  });

  it.each([
    ["a body that is not JSON", async () => new Response("Not Found", { status: 404 })],
    ["a network failure", () => Promise.reject(new TypeError("Failed to fetch"))],
    ["an envelope without ok or err", async () => jsonResponse(200, { nothing: true })],
  ])("rejects with an Error on %s", async (_case, fetch) => {
    const bridge = httpBridge(fetch);
    await expect(bridge.invoke("hid_list")).rejects.toBeInstanceOf(Error);
  });

  it("escapes the command name into one path segment", async () => {
    const fetch = vi.fn<HostWindow["fetch"]>(async () => jsonResponse(200, { ok: null }));
    await httpBridge(fetch).invoke("../sim/x?y", {});
    expect(fetch.mock.calls[0]?.[0]).toBe("/ipc/..%2Fsim%2Fx%3Fy");
  });

  it("receives events over one shared stream and closes it when the last listener leaves", async () => {
    const bridge = httpBridge(async () => jsonResponse(200, { ok: null }));
    const first = vi.fn();
    const second = vi.fn();
    const close = vi.fn();
    const listening = bridge.listen("hid-input", first);
    expect(FakeEventSource.opened).toHaveLength(1);
    const stream = FakeEventSource.opened[0]!;
    expect(stream.url).toMatch(/^\/ipc\/events\?page=[0-9a-f]{32}$/);
    stream.confirm();
    const stopFirst = await listening;
    const stopSecond = await bridge.listen("hid-input", second);
    const stopClose = await bridge.listen("desktop-close", close);
    expect(FakeEventSource.opened).toHaveLength(1);

    stream.send("hid-input", JSON.stringify({ session: 1, reportId: 0, data: [255] }));
    stream.send("desktop-visibility", "true");
    expect(first).toHaveBeenCalledExactlyOnceWith({ session: 1, reportId: 0, data: [255] });
    expect(second).toHaveBeenCalledOnce();
    expect(close).not.toHaveBeenCalled();

    stopFirst();
    stream.send("hid-input", "null");
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).toHaveBeenCalledTimes(2);

    stopSecond();
    expect(stream.closed).toBe(false);
    stopClose();
    expect(stream.closed).toBe(true);
    expect(stream.listenerCount()).toBe(0);

    // A new stream waits for its own confirmation.
    const again = bridge.listen("desktop-quit", vi.fn());
    expect(FakeEventSource.opened).toHaveLength(2);
    expect(await settled(again)).toBe(false);
    FakeEventSource.opened[1]!.confirm();
    await expect(again).resolves.toBeTypeOf("function");
  });

  it("settles listen only once the devhost has confirmed the stream", async () => {
    const bridge = httpBridge(async () => jsonResponse(200, { ok: null }));
    const handler = vi.fn();
    const listening = bridge.listen("hid-input", handler);
    const alongside = bridge.listen("desktop-close", vi.fn());
    expect(await settled(listening)).toBe(false);
    expect(await settled(alongside)).toBe(false);
    FakeEventSource.opened[0]!.confirm();
    await expect(listening).resolves.toBeTypeOf("function");
    await expect(alongside).resolves.toBeTypeOf("function");
    expect(FakeEventSource.opened).toHaveLength(1);
  });

  it("rejects listen and closes the stream when the devhost refuses it", async () => {
    const bridge = httpBridge(async () => jsonResponse(200, { ok: null }));
    const listening = bridge.listen("hid-input", vi.fn());
    const stream = FakeEventSource.opened[0]!;
    stream.refuse();
    await expect(listening).rejects.toThrow("the devhost refused the event stream");
    expect(stream.closed).toBe(true);
    expect(stream.listenerCount()).toBe(0);
  });

  it("keeps waiting through a failure the stream retries, and gives up after its limit", async () => {
    vi.useFakeTimers();
    try {
      const bridge = httpBridge(async () => jsonResponse(200, { ok: null }));
      const listening = bridge.listen("hid-input", vi.fn());
      const outcome = listening.then(
        () => "confirmed",
        (error: Error) => error.message,
      );
      const stream = FakeEventSource.opened[0]!;
      stream.send("error", "");  // still connecting: EventSource tries again by itself
      await vi.advanceTimersByTimeAsync(STREAM_CONFIRM_LIMIT_MS - 1);
      expect(stream.closed).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      await expect(outcome).resolves.toBe(`the devhost did not confirm the event stream within ${STREAM_CONFIRM_LIMIT_MS} ms`);
      expect(stream.closed).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });

  it("skips an event whose data is not JSON", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const bridge = httpBridge(async () => jsonResponse(200, { ok: null }));
    const handler = vi.fn();
    const listening = bridge.listen("hid-input", handler);
    FakeEventSource.opened[0]!.confirm();
    await listening;
    FakeEventSource.opened[0]!.send("hid-input", "{not json");
    expect(handler).not.toHaveBeenCalled();
  });

  it("rejects listen on a page that cannot receive events", async () => {
    const win = hostWindow();
    delete win.EventSource;
    const bridge = createBridge(installTransport(win));
    await expect(bridge.listen("hid-input", vi.fn())).rejects.toThrow("this page cannot receive events");
  });
});

describe("host detection", () => {
  const shell = fakeShell(async () => JSON.stringify({ ok: null })).handler;

  it.each([
    ["the desktop shell's scheme with its message handler", { location: { protocol: "corvessa:", hostname: "app" }, webkit: { messageHandlers: { corvessa: shell } } }, true],
    ["the devhost on 127.0.0.1", { location: { protocol: "http:", hostname: "127.0.0.1" } }, true],
    ["the devhost on localhost", { location: { protocol: "http:", hostname: "localhost" } }, true],
    ["a remote http page", { location: { protocol: "http:", hostname: "example.com" } }, false],
    ["https on loopback", { location: { protocol: "https:", hostname: "127.0.0.1" } }, false],
    ["a WebKit page without our handler", { location: { protocol: "corvessa:", hostname: "app" }, webkit: { messageHandlers: {} } }, false],
    ["a file", { location: { protocol: "file:", hostname: "" } }, false],
  ] as const)("%s: transport present = %s", (_case, overrides, present) => {
    expect(detectTransport(hostWindow(overrides as Partial<HostWindow>)) !== undefined).toBe(present);
  });

  it("keeps a transport the host has already installed", () => {
    const own: Transport = { invoke: async () => "own", listen: async () => () => {} };
    const win = hostWindow({ __CORVESSA_TRANSPORT__: own });
    expect(installTransport(win)).toBe(own);
  });

  it("publishes the detected transport on the page's global object", () => {
    const win = hostWindow();
    const transport = installTransport(win);
    expect(transport).toBeDefined();
    expect(win.__CORVESSA_TRANSPORT__).toBe(transport);
  });
});

describe("bridge module", () => {
  afterEach(() => {
    delete window.__CORVESSA_TRANSPORT__;
    vi.resetModules();
  });

  it("uses the transport present on window when it loads", async () => {
    const invoke = vi.fn(async () => "0.1.8");
    window.__CORVESSA_TRANSPORT__ = { invoke, listen: async () => () => {} };
    vi.resetModules();
    const bridge = await import("./bridge");
    expect(bridge.isDesktopShell).toBe(true);
    await expect(bridge.invoke("app:version")).resolves.toBe("0.1.8");
    expect(invoke).toHaveBeenCalledWith("app:version", {});
  });

  it("outside any host: not the desktop shell, calls reject, listening is a no-op", async () => {
    vi.resetModules();
    const bridge = await import("./bridge");
    expect(bridge.isDesktopShell).toBe(false);
    await expect(bridge.invoke("hid_list")).rejects.toBeInstanceOf(Error);
    const unlisten = await bridge.listen("hid-input", () => {});
    expect(() => unlisten()).not.toThrow();
  });
});
