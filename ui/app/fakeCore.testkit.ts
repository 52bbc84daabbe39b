// The core as the screens see it through the bridge, for tests: commands are logged and answered
// from a table, events are fired by the test.
import { act } from "@testing-library/react";

type Answer = (args: Record<string, unknown>) => Promise<unknown>;

export const fakeCore = {
  shell: true,
  handlers: new Map<string, Set<(payload: unknown) => void>>(),
  commands: [] as { command: string; args: Record<string, unknown> }[],
  answers: new Map<string, Answer>(),
  reset() {
    this.shell = true;
    this.handlers.clear();
    this.commands = [];
    this.answers.clear();
  },
  fire(event: string, payload: unknown = null) {
    act(() => {
      for (const handler of [...(this.handlers.get(event) ?? [])]) handler(payload);
    });
  },
  called(command: string) {
    return this.commands.filter((call) => call.command === command);
  },
};

// Stands in for ../bridge/bridge.
export const fakeBridgeModule = {
  get isDesktopShell() {
    return fakeCore.shell;
  },
  invoke: (command: string, args: Record<string, unknown> = {}) => {
    fakeCore.commands.push({ command, args });
    return fakeCore.answers.get(command)?.(args) ?? Promise.resolve(null);
  },
  listen: (event: string, handler: (payload: unknown) => void) => {
    const set = fakeCore.handlers.get(event) ?? new Set();
    fakeCore.handlers.set(event, set);
    set.add(handler);
    return Promise.resolve(() => void set.delete(handler));
  },
};
