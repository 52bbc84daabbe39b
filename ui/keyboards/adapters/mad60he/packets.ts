// The MAD60 HE's packets: 32 bytes on report 0 in both directions, zero-padded. Every request is
// answered by a report that repeats its first bytes. The 70 LEDs (slot = row x 14 + column) are
// read and written in ten blocks of seven.
import { MAD60_FRAME_NEEDS_70_SLOTS, MAD60_INVALID_INFORMATION } from "../../messages";
import type { LedFrame } from "../../models";

export const MAD60_REPORT_ID = 0;
export const MAD60_PACKET_BYTES = 32;
export const MAD60_FRAME_BYTES = 210;
export const MAD60_PROTOCOL = 9;

const ROW_SLOTS = 14;
const BLOCK_SLOTS = 7;
const BLOCK_BYTES = BLOCK_SLOTS * 3;
const COLOURS_AT = 5;

const SET = 0x07;
const GET = 0x08;
const PROTOCOL_COMMAND = 0x01;
const INFORMATION = 0x41;
const COLOUR_WRITE = 0x42;
const COLOUR_READ = 0x45;

// Software lighting: the information's mode and brightness bytes.
const MODE_BYTE = 2;
const PER_KEY_MODE = 0x01;
const BRIGHTNESS_BYTE = 8;
const FULL_BRIGHTNESS = 0xc8;

export interface Mad60Block {
  row: number;
  column: number;
}

// (0,0), (0,7), (1,0), (1,7) ... (4,7).
export const MAD60_BLOCKS: readonly Mad60Block[] = Object.freeze(
  Array.from({ length: 10 }, (_, index) => Object.freeze({ row: index >> 1, column: (index & 1) * BLOCK_SLOTS })),
);

// Where a block's colours sit in a frame.
export function blockOffset({ row, column }: Mad60Block): number {
  return 3 * (ROW_SLOTS * row + column);
}

function packet(head: readonly number[]): Uint8Array {
  const body = new Uint8Array(MAD60_PACKET_BYTES);
  body.set(head);
  return body;
}

export const PROTOCOL_READ = packet([PROTOCOL_COMMAND]);
export const INFORMATION_READ = packet([GET, INFORMATION]);

export function colourReadPacket({ row, column }: Mad60Block): Uint8Array {
  return packet([GET, COLOUR_READ, row, column, BLOCK_SLOTS]);
}

// The ten colour writes of a frame, in block order.
export function mad60ColourWrites(frame: LedFrame): Uint8Array[] {
  if (frame.length !== MAD60_FRAME_BYTES) throw new Error(MAD60_FRAME_NEEDS_70_SLOTS);
  return MAD60_BLOCKS.map((block) => {
    const body = packet([SET, COLOUR_WRITE, block.row, block.column, BLOCK_SLOTS]);
    const start = blockOffset(block);
    body.set(frame.subarray(start, start + BLOCK_BYTES), COLOURS_AT);
    return body;
  });
}

// The lighting information written back: "live" switches software lighting on, "restore" puts
// back exactly what was read.
export function informationWritePacket(information: Uint8Array, form: "live" | "restore"): Uint8Array {
  if (information.length !== MAD60_PACKET_BYTES || information[0] !== GET || information[1] !== INFORMATION) {
    throw new Error(MAD60_INVALID_INFORMATION);
  }
  const body = Uint8Array.from(information);
  body[0] = SET;
  if (form === "live") {
    body[MODE_BYTE] = PER_KEY_MODE;
    body[BRIGHTNESS_BYTE] = FULL_BRIGHTNESS;
  }
  return body;
}

// How many leading bytes of a reply must repeat the request: one for the protocol read, two
// for the information packets, five for the colour packets.
export function echoLength(request: Uint8Array): number {
  if (request[0] === PROTOCOL_COMMAND) return 1;
  if (request[1] === INFORMATION) return 2;
  return 5;
}

export function isEchoOf(request: Uint8Array, reply: Uint8Array): boolean {
  const length = echoLength(request);
  if (reply.length < length) return false;
  for (let index = 0; index < length; index++) if (reply[index] !== request[index]) return false;
  return true;
}

// The protocol number of a protocol reply (bytes 1-2, big-endian).
export function protocolOf(reply: Uint8Array): number {
  return ((reply[1] ?? 0) << 8) | (reply[2] ?? 0);
}

// The seven colours of a colour-read reply.
export function blockColours(reply: Uint8Array): Uint8Array {
  return reply.subarray(COLOURS_AT, COLOURS_AT + BLOCK_BYTES);
}
