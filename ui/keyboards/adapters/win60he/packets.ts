// The WIN60 HE's packets: 63 bytes on output report 1, each a command byte and its fields in
// fixed places, zero-padded.
import { FRAME_NEEDS_132_SLOTS } from "../../messages";
import type { LedFrame } from "../../models";

const PACKET_BYTES = 63;
export const WIN60_FRAME_BYTES = 396;
const FRAME_PIECE = 54;
const FRAME_PACKETS = 8;

function packet(bytes: Readonly<Record<number, number>>): Uint8Array {
  const body = new Uint8Array(PACKET_BYTES);
  for (const [index, value] of Object.entries(bytes)) body[Number(index)] = value;
  return body;
}

export const LIGHTING_READ = packet({ 0: 0x07, 1: 0x01 });

export function win60ModePacket(on: boolean): Uint8Array {
  const state = on ? 0x01 : 0x00;
  return packet({ 0: 0x17, 4: 0x02, 5: state, 6: state });
}

export function win60KeepAlivePacket(): Uint8Array {
  return packet({ 0: 0x01 });
}

// Seven packets of 54 frame bytes and a last one of 18, in index order.
export function win60FramePackets(frame: LedFrame): Uint8Array[] {
  if (frame.length !== WIN60_FRAME_BYTES) throw new Error(FRAME_NEEDS_132_SLOTS);
  const packets: Uint8Array[] = [];
  for (let index = 0; index < FRAME_PACKETS; index++) {
    const start = index * FRAME_PIECE;
    const piece = frame.subarray(start, Math.min(start + FRAME_PIECE, WIN60_FRAME_BYTES));
    const body = packet({ 0: 0x0f, 1: 0x00, 2: index >> 8, 3: index & 0xff, 4: piece.length });
    body.set(piece, 5);
    packets.push(body);
  }
  return packets;
}

export function isLightingReply(data: Uint8Array): boolean {
  return data.length >= 17 && data[0] === 0x07 && (data[4] ?? 0) >= 12;
}

// The keyboard's status report; payload byte 16 at 0 says it has left software lighting.
export function asksForModeSwitch(data: Uint8Array): boolean {
  return data.length >= 22 && data[0] === 0x01 && (data[4] ?? 0) >= 17 && data[21] === 0;
}
