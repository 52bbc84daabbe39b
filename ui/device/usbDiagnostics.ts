// The two read-only diagnostics commands. Neither has a time limit: the core answers each once it
// has enumerated (and for a descriptor, opened, read and closed) the interfaces.
import { invoke } from "../bridge/bridge";
import type { HidDiagnosticEntry } from "./hidTypes";

export function listDiagnosticInterfaces(): Promise<HidDiagnosticEntry[]> {
  return invoke<HidDiagnosticEntry[]>("hid_diagnostic_list");
}

export function readDiagnosticDescriptor(id: string): Promise<HidDiagnosticEntry> {
  return invoke<HidDiagnosticEntry>("hid_diagnostic_descriptor", { id });
}
