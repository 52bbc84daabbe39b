export function frameBomb(frames?: number, width?: number, height?: number): Uint8Array<ArrayBuffer>;
