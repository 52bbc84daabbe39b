// The adapter's last announced state and the listeners that hear every change.
import type { AdapterEvent, AdapterListener, ConnectionState } from "../types";

export class StateEmitter {
  state: ConnectionState = "disconnected";
  private readonly listeners = new Set<AdapterListener>();

  // `connected` is read after the new state is stored, so the event carries the value that
  // the adapter's own `connected` reports from now on.
  constructor(private readonly connected: () => boolean) {}

  subscribe(listener: AdapterListener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  set(state: ConnectionState, error?: string): void {
    this.state = state;
    const event: AdapterEvent = { state, connected: this.connected() };
    if (error !== undefined) event.error = error;
    for (const listener of [...this.listeners]) listener(event);
  }

  clear(): void {
    this.listeners.clear();
  }
}

// States in which an adapter holds a session with its keyboard.
const HOLDING_STATES: ReadonlySet<ConnectionState> = new Set(["connected", "streaming", "releasing", "configuring"]);

// An adapter is connected while its device is open and its last announced state holds a session.
export function holdsConnection(device: { readonly opened: boolean } | null | undefined, state: ConnectionState): boolean {
  return device?.opened === true && HOLDING_STATES.has(state);
}
