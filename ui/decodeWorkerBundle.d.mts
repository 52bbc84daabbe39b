export const DECODE_WORKER_FILE: string;
export function bundleDecodeWorker(esbuild: typeof import("esbuild"), options?: { minify?: boolean }): Promise<string>;
