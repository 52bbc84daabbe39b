// Stands in for ../player/workspace in the main screen's tests: shows which model and state it
// was given, and is a new element whenever App creates a new workspace.
import type { WorkspaceProps } from "../player/workspace";

export function Workspace({ keyboard, snapshot }: WorkspaceProps) {
  return <section data-testid="workspace-slot" data-model={keyboard.id} data-state={snapshot.state} />;
}
