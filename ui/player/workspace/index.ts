export { Workspace } from "./Workspace";
export type { WorkspaceConnection, WorkspaceProps } from "./useWorkspace";
