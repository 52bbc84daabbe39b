export interface SimListing {
  name: string;
  refused: number;
  lastRefusal: string | null;
}
export interface LoggedPacket {
  kind: "output" | "feature-set" | "feature-get";
  reportId: number;
  hex: string;
  us: number;
}
export interface WaitRule {
  what: string;
  from: (entry: LoggedPacket) => boolean;
  to: (entry: LoggedPacket) => boolean;
  ms: number;
}
export declare function refusalsIn(keyboards: readonly SimListing[]): SimListing[];
export declare function assertNoRefusals(origin: string): Promise<void>;
export declare function waitBreaches(
  log: readonly LoggedPacket[],
  rules: readonly WaitRule[],
): { breaches: string[]; unused: string[] };
