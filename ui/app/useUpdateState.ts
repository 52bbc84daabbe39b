import { useSyncExternalStore } from "react";
import type { UpdateController, UpdateState } from "./updateController";

// The controller's state, re-rendering on every change.
export function useUpdateState(controller: UpdateController): UpdateState {
  return useSyncExternalStore(controller.subscribe, controller.getSnapshot);
}
