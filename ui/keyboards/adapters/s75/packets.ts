// The S75 Pro's and Nova75's packets: the 64 data bytes of feature report 0 in both directions.
// The adapter writes a command, reads the keyboard's acknowledgement back from the same report,
// and sends each frame as eight packets of 16 [key id, R, G, B] groups.
import { fillPlaceholders } from "../../../i18n/translate";
import { S75_BAD_ACK, S75_FRAME_SIZE, S75_SHORT_REPLY } from "../../messages";
import type { KeyboardKey, LedFrame } from "../../models";

export const S75_REPORT_ID = 0;
export const S75_PACKET_BYTES = 64;
export const S75_KEYS = 80;
export const S75_FRAME_BYTES = S75_KEYS * 3;
export const S75_RGB_PACKETS = 8;
export const NOVA75_BLOCK_BYTES = S75_PACKET_BYTES * S75_RGB_PACKETS;

const GROUP_BYTES = 4;
const GROUPS_PER_PACKET = S75_PACKET_BYTES / GROUP_BYTES;

export const S75_PROBE = 0xf5;
export const S75_LIVE = 0x20;
export const S75_END = 0x02;
export type S75Command = typeof S75_PROBE | typeof S75_LIVE | typeof S75_END;

// Byte 8 of each command packet.
const COMMAND_MARK: Readonly<Record<S75Command, number>> = { [S75_PROBE]: 0x09, [S75_LIVE]: 0x08, [S75_END]: 0x00 };

// Status byte of an acknowledgement.
export const ACK_READY = 0x01;
export const ACK_BUSY = 0xff;

export type S75AckResult = "ready" | "busy";

// Two upper-case hexadecimal digits.
export const hexByte = (value: number) => value.toString(16).toUpperCase().padStart(2, "0");

export function s75CommandPacket(command: S75Command): Uint8Array {
  const packet = new Uint8Array(S75_PACKET_BYTES);
  packet[0] = 0x04;
  packet[1] = command;
  packet[8] = COMMAND_MARK[command];
  return packet;
}

// The 64 bytes of a read: the facade gives the report id first (65 bytes starting with 0); a
// host that leaves it out gives the 64 bytes alone.
export function s75ReplyBytes(read: ArrayLike<number>): Uint8Array {
  const bytes = Uint8Array.from(read as ArrayLike<number>);
  if (bytes.length === S75_PACKET_BYTES) return bytes;
  if (bytes.length === S75_PACKET_BYTES + 1 && bytes[0] === S75_REPORT_ID) return bytes.slice(1);
  throw new Error(S75_SHORT_REPLY);
}

// Nothing acknowledged yet: every byte 0, except that byte 0 may still hold the command's 0x04.
export function isEmptyReply(reply: Uint8Array): boolean {
  return reply.every((byte, index) => byte === 0 || (index === 0 && byte === 0x04));
}

// The keyboard's answer to `command`: ready or busy. Byte 0 is not looked at.
export function parseS75Ack(reply: Uint8Array, command: S75Command): S75AckResult {
  const echoed = reply[1] ?? 0;
  const status = reply[3] ?? 0;
  if (echoed === command && status === ACK_READY) return "ready";
  if (echoed === command && status === ACK_BUSY) return "busy";
  throw new Error(fillPlaceholders(S75_BAD_ACK, [hexByte(command), hexByte(echoed), hexByte(status)]));
}

// The eight RGB packets of a frame: group `slot` of the 128 is [key id, R, G, B] of the key at
// that slot; groups 80..127 stay zero, so packets 5-7 are all zero.
export function s75RgbPackets(frame: LedFrame, keys: readonly KeyboardKey[]): Uint8Array[] {
  if (frame.length !== S75_FRAME_BYTES) throw new Error(S75_FRAME_SIZE);
  const groups = new Uint8Array(NOVA75_BLOCK_BYTES);
  for (const key of keys) {
    const at = GROUP_BYTES * key.slot;
    groups[at] = key.id;
    groups.set(frame.subarray(3 * key.slot, 3 * key.slot + 3), at + 1);
  }
  const packets: Uint8Array[] = [];
  for (let p = 0; p < S75_RGB_PACKETS; p++) {
    packets.push(groups.slice(p * GROUPS_PER_PACKET * GROUP_BYTES, (p + 1) * GROUPS_PER_PACKET * GROUP_BYTES));
  }
  return packets;
}

// The Nova75's block: the eight packets back to back.
export function nova75Block(packets: readonly Uint8Array[]): Uint8Array {
  const block = new Uint8Array(NOVA75_BLOCK_BYTES);
  packets.forEach((packet, p) => block.set(packet, p * S75_PACKET_BYTES));
  return block;
}
