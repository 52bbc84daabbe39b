// The one object through which the interface talks to a keyboard: it lets the user choose a
// device, works out which supported model it is, creates the adapter that speaks that model's
// protocol, and forwards the player's calls to it and its state changes to the listeners,
// adding the chosen model and the last error.
import type { DesktopHid, DesktopHidDevice, HidConnectionEvent } from "../../device/desktopHid";
import { Win60HeAdapter } from "../adapters/win60he";
import type { AdapterEvent, ConnectionEvent, KeyboardAdapter } from "../adapters/types";
import type { KeyboardModel, LedFrame } from "../models";
import { chooseAdapter, type KeyboardIdentity } from "./adapterChoice";
import {
  CONNECTION_CLOSED,
  CONNECT_FIRST,
  COULD_NOT_CONNECT,
  NO_DESKTOP_HID,
  NO_KEYBOARD_CHOSEN,
  NOT_READY,
  NOT_SUPPORTED_YET,
  UNSUPPORTED_INTERFACE,
  UNSUPPORTED_MODEL,
} from "../messages";
import { KEYBOARD_FILTERS } from "./deviceFilters";
import { hasK1Interface, isAmbiguous258aDevice, matchKeyboard } from "./deviceMatchers";
import { KEYBOARD_DRIVERS, type KeyboardDrivers } from "./keyboardDrivers";

export type ConnectionListener = (event: ConnectionEvent) => void;

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : "";
}

export class KeyboardConnection {
  private current: KeyboardAdapter | undefined;
  private model: KeyboardModel | undefined;
  private unsubscribe: (() => void) | undefined;
  private readonly listeners = new Set<ConnectionListener>();
  private disposed = false;
  private choosing = false;
  private discovery: AbortController | undefined;
  private sticky: string | undefined;

  constructor(
    readonly hid?: DesktopHid | null,
    private readonly drivers: KeyboardDrivers = KEYBOARD_DRIVERS,
  ) {}

  get adapter(): KeyboardAdapter | undefined {
    return this.current;
  }

  get keyboard(): KeyboardModel | undefined {
    return this.model;
  }

  // The last failure, kept until an event of another state than "disconnected".
  get error(): string | undefined {
    return this.sticky;
  }

  get connected(): boolean {
    return this.current?.connected ?? false;
  }

  get streaming(): boolean {
    return this.current?.streaming ?? false;
  }

  // The WIN60 HE adapter, for the keyboard's own lighting effects, while it is connected to a
  // model that has them.
  get onboardConnection(): Win60HeAdapter | undefined {
    const adapter = this.current;
    if (adapter instanceof Win60HeAdapter && adapter.connected && this.model?.nativeLighting) return adapter;
    return undefined;
  }

  subscribe(listener: ConnectionListener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  async connect(): Promise<void> {
    if (this.disposed || this.choosing) throw new Error(NOT_READY);
    if (this.connected) return;
    const hid = this.hid;
    if (!hid) throw new Error(NO_DESKTOP_HID);

    this.choosing = true;
    try {
      // One adapter at a time: the previous one lets go of its device first.
      await this.dropAdapter();
      this.checkOpen();
      this.publish({ state: "choosing", connected: false });

      const entries = await hid.requestDevice({ filters: KEYBOARD_FILTERS });
      this.checkOpen();
      const entry = entries.find((candidate) => matchKeyboard(candidate) !== undefined);
      if (!entry) throw new Error(entries.length > 0 ? UNSUPPORTED_MODEL : NO_KEYBOARD_CHOSEN);

      let identity: KeyboardIdentity | undefined;
      if (isAmbiguous258aDevice(entry)) {
        if (!hasK1Interface(entry)) throw new Error(UNSUPPORTED_INTERFACE);
        identity = await this.identify(hid, entry);
      }

      const choice = chooseAdapter(entry, identity);
      const create = this.drivers.adapters[choice.kind];
      if (!create) throw new Error(NOT_SUPPORTED_YET);
      const adapter = create(hid);
      this.current = adapter;
      this.model = choice.model;
      this.unsubscribe = adapter.subscribe((event) => this.publish(event));

      try {
        await adapter.connect(entry);
      } catch (error) {
        // A dispose meanwhile is what made the adapter fail.
        this.checkOpen();
        throw error;
      }
      if (this.disposed) {
        await adapter.dispose();
        throw new Error(CONNECTION_CLOSED);
      }
    } catch (error) {
      const message = messageOf(error) || COULD_NOT_CONNECT;
      this.publish({ state: "disconnected", connected: false, error: message });
      throw error instanceof Error && error.message ? error : new Error(message);
    } finally {
      this.choosing = false;
    }
  }

  async beginStream(): Promise<void> {
    const adapter = this.current;
    if (!adapter || !adapter.connected || this.disposed) throw new Error(CONNECT_FIRST);
    await adapter.beginStream();
  }

  pushFrame(frame: LedFrame): void {
    if (this.disposed) return;
    this.current?.pushFrame(frame);
  }

  // Leaves streaming, then tells the core that no stream runs, so that it neither sends its
  // own release report at the end of the session nor watches for inactivity. Both steps run on
  // every call; the first failure is passed on.
  async stop(): Promise<void> {
    let failure: { error: unknown } | undefined;
    try {
      await this.current?.stop();
    } catch (error) {
      failure = { error };
    }
    try {
      await this.hid?.stopStreaming?.();
    } catch (error) {
      failure ??= { error };
    }
    if (failure) throw failure.error;
  }

  // The adapter and the model stay current until the next connect or dispose.
  async disconnect(): Promise<void> {
    await this.current?.disconnect();
  }

  async dispose(): Promise<void> {
    this.disposed = true;
    this.discovery?.abort();
    try {
      await this.dropAdapter();
    } finally {
      this.listeners.clear();
    }
  }

  private checkOpen(): void {
    if (this.disposed) throw new Error(CONNECTION_CLOSED);
  }

  private async dropAdapter(): Promise<void> {
    this.unsubscribe?.();
    this.unsubscribe = undefined;
    const adapter = this.current;
    try {
      await adapter?.dispose();
    } finally {
      if (this.current === adapter) {
        this.current = undefined;
        this.model = undefined;
      }
    }
  }

  // Asks a 258A:010C keyboard with a generic name whether it is a K1 or an F75. Unplugging it or
  // disposing of the manager cuts the probe short.
  private async identify(hid: DesktopHid, entry: DesktopHidDevice): Promise<KeyboardIdentity> {
    const probe = this.drivers.probeIdentity;
    if (!probe) throw new Error(NOT_SUPPORTED_YET);
    const discovery = new AbortController();
    this.discovery = discovery;
    const onDisconnect = (event: HidConnectionEvent) => {
      if (event.device === entry) discovery.abort();
    };
    hid.addEventListener("disconnect", onDisconnect);
    try {
      const identity = await probe(entry, { signal: discovery.signal });
      this.checkOpen();
      return identity;
    } catch (error) {
      this.checkOpen();
      throw error;
    } finally {
      hid.removeEventListener("disconnect", onDisconnect);
      if (this.discovery === discovery) this.discovery = undefined;
    }
  }

  // Every event, the adapter's and the manager's own, goes out through here.
  private publish(event: AdapterEvent): void {
    if (event.state !== "disconnected") this.sticky = undefined;
    else if (event.error) this.sticky = event.error;
    const published: ConnectionEvent = { state: event.state, connected: event.connected };
    if (this.sticky !== undefined) published.error = this.sticky;
    if (event.connected && this.model) published.model = this.model;
    for (const listener of [...this.listeners]) {
      try {
        listener(published);
      } catch (error) {
        // One failing listener must not keep the others, or the adapter, from going on.
        console.error("keyboard connection listener failed", error);
      }
    }
  }
}
