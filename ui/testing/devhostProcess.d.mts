import type { ChildProcess } from "node:child_process";

export declare const devhostBinary: string;
export declare function testPorts(range?: string): number[];
export declare function spawnDevhost(
  sims: readonly string[],
  binary?: string,
  extraArgs?: readonly string[],
): Promise<{ origin: string; child: ChildProcess }>;
export declare function stopDevhost(child: ChildProcess, limitMs?: number): Promise<void>;
