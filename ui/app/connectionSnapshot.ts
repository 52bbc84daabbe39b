import type { ConnectionState } from "../keyboards/adapters/types";

// The last connection event the main screen received.
export interface ConnectionSnapshot {
  state: ConnectionState;
  connected: boolean;
  error?: string;
}

export const DISCONNECTED: ConnectionSnapshot = { state: "disconnected", connected: false };
