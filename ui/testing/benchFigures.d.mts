export declare function measured(value: number, what: string): number;
export declare function samples<T>(values: readonly T[], what: string): readonly T[];
export declare function mean(values: readonly number[], what: string): number;
export declare function median(values: readonly number[], what: string): number;
export declare function resultLine(name: string, value: number, op: string, target: number | string, digits?: number): string;
export declare function stallsWhileShown(
  stalls: readonly { at: number; ms: number }[],
  playAt: number,
  hiddenAt?: number,
  least?: number,
): { at: number; ms: number }[];
export declare function reportsOfCall(command: string, args: Record<string, unknown> | undefined): string[];
