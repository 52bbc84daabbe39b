export { isPageHidden, setDesktopHidden } from "./desktopVisibility";
export { EXIT_HOOK_LIMIT_MS, ExitProcedure, registerExitHook, type ExitHook, type ExitProcedureOptions } from "./exitProcedure";
