// The New Star packets: the 63 bytes of report 6 in both directions. Byte 0 the command, 1-2 the
// chunk's offset in the command's whole transfer (little-endian), 3 the chunk's length (1..56),
// 4-5 the checksum of a request, 6 the status of a reply (55 accepted), then the chunk's bytes.
import { NEWSTAR_3256_DEVICE, NEWSTAR_DEVICE } from "../../connection/deviceFilters";
import { HID_INVALID_REPORT } from "../../../device/hidErrors";
import { NEWSTAR_IDENTITY_UNSUPPORTED, NEWSTAR_MAPPING_UNSUPPORTED, NEWSTAR_REPLY_UNSUPPORTED } from "../../messages";
import type { LedFrame } from "../../models";

export const NEWSTAR_REPORT_ID = 6;
export const NEWSTAR_PACKET_BYTES = 63;
export const NEWSTAR_CHUNK_BYTES = 56;
export const NEWSTAR_KEYS = 61;
export const NEWSTAR_FRAME_BYTES = NEWSTAR_KEYS * 3;
export const NEWSTAR_IDENTITY_BYTES = 64;
export const NEWSTAR_RELEASE_BYTES = 64;

export const NEWSTAR_IDENTITY = 0x12;
export const NEWSTAR_LED_MAP = 0x21;
export const NEWSTAR_FRAME = 0x1d;
export const NEWSTAR_RELEASE = 0x1e;
const COMMANDS = new Set([NEWSTAR_IDENTITY, NEWSTAR_LED_MAP, NEWSTAR_FRAME, NEWSTAR_RELEASE]);

const PAYLOAD_AT = 7;
const STATUS_AT = 6;
const ACCEPTED = 0x55;
// The largest offset a transfer of 255 LEDs can reach.
const MAX_OFFSET = 765;

const isIntegerIn = (value: number, low: number, high: number) => Number.isInteger(value) && value >= low && value <= high;

export function newStarPacket(command: number, offset: number, length: number, payload: ArrayLike<number> = []): Uint8Array {
  const valid =
    COMMANDS.has(command) &&
    isIntegerIn(offset, 0, MAX_OFFSET) &&
    isIntegerIn(length, 1, NEWSTAR_CHUNK_BYTES) &&
    payload.length <= NEWSTAR_CHUNK_BYTES &&
    (command === NEWSTAR_FRAME ? payload.length === length : payload.length === 0) &&
    Array.from(payload).every((value) => isIntegerIn(value, 0, 255));
  if (!valid) throw new Error(HID_INVALID_REPORT);
  const packet = new Uint8Array(NEWSTAR_PACKET_BYTES);
  packet.set([command, offset & 0xff, offset >> 8, length]);
  packet.set(payload, PAYLOAD_AT);
  const sum = packet.reduce((total, value) => total + value, 0) & 0xffff;
  packet[4] = sum & 0xff;
  packet[5] = sum >> 8;
  return packet;
}

// The chunks of a transfer: offsets 0, 56, 112, ... each as long as what is left allows.
export function newStarChunks(total: number): { offset: number; length: number }[] {
  const chunks: { offset: number; length: number }[] = [];
  for (let offset = 0; offset < total; offset += NEWSTAR_CHUNK_BYTES) {
    chunks.push({ offset, length: Math.min(NEWSTAR_CHUNK_BYTES, total - offset) });
  }
  return chunks;
}

// The reply's data, or undefined when the report answers another packet (the wait goes on).
export function parseNewStarReply(data: Uint8Array, request: Uint8Array): Uint8Array | undefined {
  if (data.length < 3 || data[0] !== request[0] || data[1] !== request[1] || data[2] !== request[2]) return undefined;
  if (data.length !== NEWSTAR_PACKET_BYTES || data[3] !== request[3] || data[STATUS_AT] !== ACCEPTED) {
    throw new Error(NEWSTAR_REPLY_UNSUPPORTED);
  }
  return data.slice(PAYLOAD_AT, PAYLOAD_AT + (data[3] ?? 0));
}

const hexByte = (value: number | undefined) => (value === undefined ? "??" : value.toString(16).toUpperCase().padStart(2, "0"));
const decimal = (value: number | undefined) => (value === undefined ? "?" : String(value));

// What the keyboard said, for the failure message: the diagnostics read it.
function identityTag(identity: ArrayLike<number>): string {
  const at = (index: number) => (index < identity.length ? identity[index] : undefined);
  return (
    `[bytes=${identity.length}; valid=${hexByte(at(1))}${hexByte(at(0))}; pid=${hexByte(at(3))}${hexByte(at(2))}; ` +
    `leds=${decimal(at(4))}; keys=${decimal(at(6))}; type=${decimal(at(9))}]`
  );
}

// The plain form (marker 00 00, type 1) from either product, the 3256 form (marker AA BB, type 0,
// 128 LEDs) only from the 3256; at least 61 LEDs and exactly 61 keys.
export function parseNewStarIdentity(identity: ArrayLike<number>, productId: number): { ledSlots: number } {
  const byte = (index: number) => identity[index] ?? -1;
  const known = productId === NEWSTAR_DEVICE.productId || productId === NEWSTAR_3256_DEVICE.productId;
  const plain = byte(0) === 0x00 && byte(1) === 0x00 && byte(9) === 1;
  const form3256 =
    productId === NEWSTAR_3256_DEVICE.productId && byte(0) === 0xaa && byte(1) === 0xbb && byte(9) === 0 && byte(4) === 0x80;
  const valid =
    known &&
    identity.length === NEWSTAR_IDENTITY_BYTES &&
    (plain || form3256) &&
    byte(2) === (productId & 0xff) &&
    byte(3) === productId >> 8 &&
    byte(4) >= NEWSTAR_KEYS &&
    byte(6) === NEWSTAR_KEYS;
  if (!valid) throw new Error(`${NEWSTAR_IDENTITY_UNSUPPORTED} ${identityTag(identity)}`);
  return { ledSlots: byte(4) };
}

const SPACE_KEY = 56;
const SPACE_LEDS = 5;
const MAP_BYTES_USED = (NEWSTAR_KEYS - 1 + SPACE_LEDS) * 2;

// LED -> key (0..60, or -1 for an LED no key has) from the map's 65 LED numbers: keys 0-55 one
// each, five for the Space, keys 57-60 one each. No LED may belong to two keys.
export function parseNewStarLedMap(map: ArrayLike<number>, ledCount: number): number[] {
  if (!Number.isInteger(ledCount) || map.length !== ledCount * 3 || map.length < MAP_BYTES_USED) {
    throw new Error(NEWSTAR_MAPPING_UNSUPPORTED);
  }
  const targets = new Array<number>(ledCount).fill(-1);
  let number = 0;
  for (let key = 0; key < NEWSTAR_KEYS; key++) {
    for (let i = 0; i < (key === SPACE_KEY ? SPACE_LEDS : 1); i++, number++) {
      const led = (map[number * 2] ?? 0) | ((map[number * 2 + 1] ?? 0) << 8);
      const owner = targets[led];
      if (led >= ledCount || (owner !== -1 && owner !== key)) throw new Error(NEWSTAR_MAPPING_UNSUPPORTED);
      targets[led] = key;
    }
  }
  return targets;
}

// The frame in the keyboard's LED order: each LED its key's colour; LEDs without a key black.
export function expandNewStarFrame(frame: LedFrame, targets: readonly number[]): Uint8Array {
  const valid =
    frame.length === NEWSTAR_FRAME_BYTES &&
    targets.length >= NEWSTAR_KEYS &&
    targets.length <= 255 &&
    targets.every((key) => isIntegerIn(key, -1, NEWSTAR_KEYS - 1));
  if (!valid) throw new Error(HID_INVALID_REPORT);
  const leds = new Uint8Array(targets.length * 3);
  targets.forEach((key, led) => {
    if (key >= 0) leds.set(frame.subarray(key * 3, key * 3 + 3), led * 3);
  });
  return leds;
}
