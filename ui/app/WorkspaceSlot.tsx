import type { KeyboardConnection } from "../keyboards/connection";
import type { KeyboardModel } from "../keyboards/models";
import type { ConnectionSnapshot } from "./connectionSnapshot";

export interface WorkspaceSlotProps {
  keyboard: KeyboardModel;
  connection: KeyboardConnection;
  snapshot: ConnectionSnapshot;
}

// Where the workspace of the chosen model goes; it takes the same properties.
export function WorkspaceSlot({ keyboard, snapshot }: WorkspaceSlotProps) {
  return <section data-testid="workspace-slot" data-model={keyboard.id} data-state={snapshot.state} />;
}
