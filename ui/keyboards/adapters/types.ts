// What every keyboard adapter offers the connection manager, and what it publishes.
import type { DesktopHidDevice } from "../../device/desktopHid";
import type { KeyboardModel, LedFrame } from "../models";

export type ConnectionState =
  | "disconnected"
  | "choosing"
  | "opening"
  | "connected"
  | "configuring"
  | "streaming"
  | "releasing";

// Published on every state change; `error` only on a failure.
export interface AdapterEvent {
  state: ConnectionState;
  connected: boolean;
  error?: string;
}

export type AdapterListener = (event: AdapterEvent) => void;

export interface KeyboardAdapter {
  readonly connected: boolean;
  readonly streaming: boolean;
  subscribe(listener: AdapterListener): () => void;
  connect(device: DesktopHidDevice): Promise<void>;
  beginStream(): Promise<void>;
  // The newest frame replaces one not yet sent; ignored while not streaming.
  pushFrame(frame: LedFrame): void;
  // Idempotent: calls while one stop runs share its promise.
  stop(): Promise<void>;
  disconnect(): Promise<void>;
  dispose(): Promise<void>;
}

// What the manager's listeners receive: the adapter's state plus the sticky error and
// the chosen model.
export interface ConnectionEvent {
  state: ConnectionState;
  connected: boolean;
  error?: string;
  model?: KeyboardModel;
}
