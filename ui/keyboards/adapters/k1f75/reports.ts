// The F75 and the K1 share one vendor interface: feature report 6 of 519 data bytes, each
// request a seven-byte header followed by its payload and zeros. Answers read back may carry
// the report id in front.
import { IDENTITY_UNREADABLE, IDENTITY_UNSUPPORTED } from "../../messages";
import type { KeyboardIdentity } from "../../connection/adapterChoice";

export const K1F75_REPORT_ID = 6;
export const K1F75_REPORT_BYTES = 519;
export const K1F75_HEADER_BYTES = 7;

// Both keyboards take a frame under this header; byte 5 is the F75's 122 slots on the K1 too.
export const FRAME_HEADER: readonly number[] = [0x08, 0x00, 0x00, 0x01, 0x00, 0x7a, 0x01];
export const IDENTITY_HEADER: readonly number[] = [0x82, 0x01, 0x00, 0x01, 0x00, 0x0a, 0x00];

// Bytes 7..12 of the identity answer.
const SIGNATURES: readonly (readonly [KeyboardIdentity, readonly number[]])[] = [
  ["gravastar-k1", [0x03, 0x00, 0x00, 0x00, 0x01, 0xb4]],
  ["aula-f75", [0x03, 0x00, 0x00, 0x00, 0x00, 0xcd]],
];
// With the report id skipped: a full report, or the short form some firmware answers with.
const IDENTITY_LENGTHS = new Set([K1F75_REPORT_BYTES, 17]);

// One 519-byte report: the bytes from offset 0, zeros after them.
export function featureReport(...parts: readonly ArrayLike<number>[]): Uint8Array {
  const report = new Uint8Array(K1F75_REPORT_BYTES);
  let offset = 0;
  for (const part of parts) {
    report.set(part, offset);
    offset += part.length;
  }
  return report;
}

// The answer's bytes as a copy, without the report id the facade returns first.
export function withoutReportId(answer: DataView | ArrayLike<number>): Uint8Array {
  const bytes =
    answer instanceof DataView ? new Uint8Array(answer.buffer, answer.byteOffset, answer.byteLength).slice() : Uint8Array.from(answer);
  return bytes[0] === K1F75_REPORT_ID ? bytes.subarray(1) : bytes;
}

export function startsWith(bytes: ArrayLike<number>, prefix: readonly number[], offset = 0): boolean {
  if (bytes.length < offset + prefix.length) return false;
  return prefix.every((value, index) => bytes[offset + index] === value);
}

// A frame report: the shared header, then the frame's bytes unchanged.
export function frameReport(frame: ArrayLike<number>): Uint8Array {
  return featureReport(FRAME_HEADER, frame);
}

export function identityRequest(): Uint8Array {
  return featureReport(IDENTITY_HEADER);
}

// Which keyboard the answer to the identity request names.
export function parseIdentityReply(answer: DataView | ArrayLike<number>): KeyboardIdentity {
  const body = withoutReportId(answer);
  if (!IDENTITY_LENGTHS.has(body.length) || !startsWith(body, IDENTITY_HEADER)) throw new Error(IDENTITY_UNREADABLE);
  for (const [identity, signature] of SIGNATURES) {
    if (startsWith(body, signature, K1F75_HEADER_BYTES)) return identity;
  }
  throw new Error(IDENTITY_UNSUPPORTED);
}
