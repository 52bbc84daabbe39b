// The two ways the interface reaches the core. The host marks the page as its own by the
// transport it offers; the same bundle runs inside the desktop shell and behind the devhost.
//
// Every reply of the core is an envelope: {"ok": value} on success, {"err": value} on failure
// (a "HID_..." code or the text of a refused or malformed call).

export type CommandArgs = Record<string, unknown>;
export type EventHandler = (payload: unknown) => void;
export type Unlisten = () => void;

export interface Transport {
  invoke(command: string, args: CommandArgs): Promise<unknown>;
  // Settles once events reach the handler: anything the core emits after that is delivered.
  listen(event: string, handler: EventHandler): Promise<Unlisten>;
}

// The desktop shell's script message handler; its reply is the envelope as JSON text.
export interface ShellMessageHandler {
  // The call as JSON text: the shell checks its size before reading it, where a posted object
  // would first be converted whole on the shell's main thread.
  postMessage(message: string): Promise<unknown>;
}

export interface EventSourceLike {
  addEventListener(type: string, listener: (event: MessageEvent) => void): void;
  removeEventListener(type: string, listener: (event: MessageEvent) => void): void;
  close(): void;
  // 2 (CLOSED) once the stream has failed for good; EventSource retries any other failure itself.
  readonly readyState?: number;
}

// What the transports need of the page's global object.
export interface HostWindow {
  location: { protocol: string; hostname: string };
  fetch(input: string, init?: RequestInit): Promise<Response>;
  EventSource?: new (url: string) => EventSourceLike;
  webkit?: { messageHandlers?: { corvessa?: ShellMessageHandler } };
  __CORVESSA_TRANSPORT__?: Transport | undefined;
  __CORVESSA_DISPATCH_EVENT__?: ((event: string, payload: unknown) => void) | undefined;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { corvessa?: ShellMessageHandler } };
    // The transport the host offers; present exactly when the page runs inside a host.
    __CORVESSA_TRANSPORT__?: Transport | undefined;
    // Called by the desktop shell to deliver an event: name and JSON payload.
    __CORVESSA_DISPATCH_EVENT__?: ((event: string, payload: unknown) => void) | undefined;
  }
}

function settle(envelope: unknown, command: string): unknown {
  if (typeof envelope === "object" && envelope !== null) {
    if ("ok" in envelope) return envelope.ok;
    if ("err" in envelope) throw envelope.err;
  }
  throw new Error(`${command}: malformed reply from the core`);
}

// Handlers by event name; a throwing handler does not keep the others from their event.
class HandlerSet {
  private readonly byEvent = new Map<string, Set<EventHandler>>();

  add(event: string, handler: EventHandler): { first: boolean; remove: () => boolean } {
    let handlers = this.byEvent.get(event);
    const first = handlers === undefined;
    if (!handlers) {
      handlers = new Set();
      this.byEvent.set(event, handlers);
    }
    // Wrapped so that the same function listening twice gets two independent subscriptions.
    const entry: EventHandler = (payload) => handler(payload);
    handlers.add(entry);
    let removed = false;
    return {
      first,
      // Returns true when the event has no handler left.
      remove: () => {
        if (removed) return false;
        removed = true;
        const current = this.byEvent.get(event);
        current?.delete(entry);
        if (current && current.size === 0) {
          this.byEvent.delete(event);
          return true;
        }
        return false;
      },
    };
  }

  get size(): number {
    return this.byEvent.size;
  }

  emit(event: string, payload: unknown): void {
    for (const handler of [...(this.byEvent.get(event) ?? [])]) {
      try {
        handler(payload);
      } catch (error) {
        console.error(`handler of "${event}" failed`, error);
      }
    }
  }
}

// Inside the desktop shell: commands go through the WebKit script message handler "corvessa";
// the shell pushes events by calling window.__CORVESSA_DISPATCH_EVENT__(name, payload).
export function desktopShellTransport(win: HostWindow, handler: ShellMessageHandler): Transport {
  const handlers = new HandlerSet();
  win.__CORVESSA_DISPATCH_EVENT__ = (event, payload) => handlers.emit(event, payload);
  return {
    async invoke(command, args) {
      let reply: unknown;
      try {
        reply = await handler.postMessage(JSON.stringify({ cmd: command, args }));
      } catch (error) {
        throw new Error(`${command}: ${error instanceof Error ? error.message : String(error)}`);
      }
      if (typeof reply !== "string") throw new Error(`${command}: malformed reply from the core`);
      let envelope: unknown;
      try {
        envelope = JSON.parse(reply);
      } catch {
        throw new Error(`${command}: malformed reply from the core`);
      }
      return settle(envelope, command);
    },
    async listen(event, handler) {
      return handlers.add(event, handler).remove;
    },
  };
}

// The devhost's first event on every new stream: from then on, every event it emits reaches it.
const STREAM_READY_EVENT = "ready";
export const STREAM_CONFIRM_LIMIT_MS = 5000;
const EVENT_SOURCE_CLOSED = 2;

interface EventStream {
  readonly source: EventSourceLike;
  // Settles when the devhost has confirmed the stream; rejects when it cannot be.
  readonly confirmed: Promise<void>;
  readonly close: () => void;
}

// Names one load of the page to the devhost, on every call and on its event stream: a new page's
// first request tells the devhost that the page before it is gone, and with it that page's
// session, as loading a page does in the desktop shell. A stream that reconnects keeps its page.
export const PAGE_HEADER = "X-Corvessa-Page";

function newPageId(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, "0")).join("");
}

function openEventStream(EventSource: new (url: string) => EventSourceLike, page: string): EventStream {
  const source = new EventSource(`/ipc/events?page=${page}`);
  let finish = (_error?: Error) => {};
  const confirmed = new Promise<void>((resolve, reject) => {
    const timer = setTimeout(
      () => finish(new Error(`the devhost did not confirm the event stream within ${STREAM_CONFIRM_LIMIT_MS} ms`)),
      STREAM_CONFIRM_LIMIT_MS,
    );
    const onReady = () => finish();
    const onError = () => {
      if (source.readyState === EVENT_SOURCE_CLOSED) finish(new Error("the devhost refused the event stream"));
    };
    finish = (error) => {
      finish = () => {};
      clearTimeout(timer);
      source.removeEventListener(STREAM_READY_EVENT, onReady);
      source.removeEventListener("error", onError);
      if (error) reject(error);
      else resolve();
    };
    source.addEventListener(STREAM_READY_EVENT, onReady);
    source.addEventListener("error", onError);
  });
  // A stream closed before its confirmation has no listener left waiting for it.
  confirmed.catch(() => {});
  return {
    source,
    confirmed,
    close: () => {
      finish(new Error("the event stream was closed"));
      source.close();
    },
  };
}

// Behind the devhost: POST /ipc/COMMAND with the argument object as JSON; events arrive as
// Server-Sent Events from /ipc/events, one stream shared by every listener while any exists.
// `listen` settles only once the devhost has confirmed that stream, so that a command sent after
// it cannot overtake the stream and have its events emitted to nobody.
export function httpTransport(win: HostWindow): Transport {
  const handlers = new HandlerSet();
  const forwarders = new Map<string, (event: MessageEvent) => void>();
  let stream: EventStream | undefined;
  const page = newPageId();

  return {
    async invoke(command, args) {
      let response: Response;
      try {
        response = await win.fetch(`/ipc/${encodeURIComponent(command)}`, {
          method: "POST",
          headers: { "Content-Type": "application/json", [PAGE_HEADER]: page },
          body: JSON.stringify(args),
        });
      } catch (error) {
        throw new Error(`${command}: ${error instanceof Error ? error.message : String(error)}`);
      }
      let envelope: unknown;
      try {
        envelope = await response.json();
      } catch {
        throw new Error(`${command}: HTTP ${response.status} without a reply`);
      }
      return settle(envelope, command);
    },
    async listen(event, handler) {
      if (!win.EventSource) throw new Error("this page cannot receive events");
      const subscription = handlers.add(event, handler);
      stream ??= openEventStream(win.EventSource, page);
      const current = stream;
      if (subscription.first) {
        const forward = (message: MessageEvent) => {
          let payload: unknown;
          try {
            payload = JSON.parse(String(message.data));
          } catch {
            console.error(`event "${event}" with a payload that is not JSON`);
            return;
          }
          handlers.emit(event, payload);
        };
        forwarders.set(event, forward);
        current.source.addEventListener(event, forward);
      }
      const unlisten = () => {
        if (!subscription.remove()) return;
        const forward = forwarders.get(event);
        forwarders.delete(event);
        if (forward) current.source.removeEventListener(event, forward);
        if (handlers.size === 0 && stream === current) {
          stream = undefined;
          current.close();
        }
      };
      try {
        await current.confirmed;
      } catch (error) {
        unlisten();
        throw error;
      }
      return unlisten;
    },
  };
}

// The devhost listens on the loopback interface only and serves the page over plain HTTP.
const LOOPBACK_HOSTS = new Set(["127.0.0.1", "localhost", "[::1]"]);

export function detectTransport(win: HostWindow): Transport | undefined {
  const shellHandler = win.webkit?.messageHandlers?.corvessa;
  if (shellHandler) return desktopShellTransport(win, shellHandler);
  if (win.location.protocol === "http:" && LOOPBACK_HOSTS.has(win.location.hostname)) {
    return httpTransport(win);
  }
  return undefined;
}

// Keeps a transport the host has already put on the page; otherwise sets up the one detected.
export function installTransport(win: HostWindow): Transport | undefined {
  if (!win.__CORVESSA_TRANSPORT__) {
    const detected = detectTransport(win);
    if (detected) win.__CORVESSA_TRANSPORT__ = detected;
  }
  return win.__CORVESSA_TRANSPORT__;
}
