// The one way the interface talks to the core: the program's own commands, the platform services
// and the events, over whichever transport the host provides.
import { installTransport, type CommandArgs, type EventHandler, type Transport, type Unlisten } from "./transports";

export type { CommandArgs, EventHandler, Unlisten } from "./transports";

export interface Bridge {
  // True when a host transport is present (inside the desktop shell or behind the devhost).
  readonly isDesktopShell: boolean;
  invoke<T = unknown>(command: string, args?: CommandArgs): Promise<T>;
  // Settles once events reach the handler (the unsubscribe function); rejects when they cannot.
  listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten>;
}

export function createBridge(transport: Transport | undefined): Bridge {
  return {
    isDesktopShell: transport !== undefined,
    invoke<T>(command: string, args: CommandArgs = {}): Promise<T> {
      if (!transport) return Promise.reject(new Error(`${command}: not running inside the desktop shell`));
      return transport.invoke(command, args) as Promise<T>;
    },
    async listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
      if (!transport) return () => {};
      return transport.listen(event, handler as EventHandler);
    },
  };
}

const bridge = createBridge(installTransport(window));

export const isDesktopShell = bridge.isDesktopShell;
export const invoke = bridge.invoke;
export const listen = bridge.listen;
