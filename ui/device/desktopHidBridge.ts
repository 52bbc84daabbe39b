// The facade's transport over the interface's one bridge to the core.
import { invoke, listen } from "../bridge/bridge";
import type { DesktopHidBridge } from "./desktopHid";
import type { HidInputEvent } from "./hidTypes";

export const desktopHidBridge: DesktopHidBridge = {
  invoke: (command, args) => invoke(command, args),
  // Async so that a host without events rejects instead of throwing.
  listen: async (handler) => listen<HidInputEvent>("hid-input", handler),
};
