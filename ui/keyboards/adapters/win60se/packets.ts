// The WIN60 SE's packets: the 64 data bytes of report 0 in both directions, byte 0 the session
// byte of the connection, bytes 1-2 a command and sub-command, zero-padded.
import {
  WIN60_SE_BAD_FRAME,
  WIN60_SE_BAD_LED_MAP,
  WIN60_SE_BAD_REQUEST,
  WIN60_SE_BAD_ZONES,
  WIN60_SE_LED_MAP_LAYOUT,
  WIN60_SE_LED_MAP_SINGLE,
  WIN60_SE_ZONE_SIZE,
} from "../../messages";
import type { LedFrame } from "../../models";

export const WIN60_SE_REPORT_ID = 0;
export const WIN60_SE_PACKET_BYTES = 64;
export const WIN60_SE_KEYS = 61;
export const WIN60_SE_FRAME_BYTES = WIN60_SE_KEYS * 3;
export const WIN60_SE_LEDS = 65;

const FRAME_PACKETS = 4;
const PACKET_LEDS = 19;
const FRAME_HEADER = [0x06, 0x06, 0x00, 0x01, FRAME_PACKETS] as const;

export interface Win60SeCommand {
  command: number;
  subCommand: number;
  payload: readonly number[];
}

export const IDENTITY_READ: Win60SeCommand = { command: 0x01, subCommand: 0x01, payload: [] };
export const ZONE_READ: Win60SeCommand = { command: 0x05, subCommand: 0x01, payload: [] };
export const LIGHTING_READ: Win60SeCommand = { command: 0x06, subCommand: 0x02, payload: [0x00, 0x00] };
export function rowMapRead(row: number): Win60SeCommand {
  return { command: 0x05, subCommand: 0x02, payload: [0x00, row] };
}

const isByte = (value: number) => Number.isInteger(value) && value >= 0 && value <= 255;
export const isSessionByte = (value: number) => Number.isInteger(value) && value >= 1 && value <= 254;

// Whether the command is one of the four reads the keyboard answers.
function isValidRead({ command, subCommand, payload }: Win60SeCommand): boolean {
  if (!payload.every(isByte)) return false;
  if (command === 0x01 && subCommand === 0x01) return payload.length === 0;
  if (command === 0x05 && subCommand === 0x01) return payload.length === 0;
  if (command === 0x05 && subCommand === 0x02) {
    const row = payload[1] ?? -1;
    return payload.length === 2 && payload[0] === 0x00 && row >= 0 && row <= 7;
  }
  if (command === 0x06 && subCommand === 0x02) return payload.length === 2 && payload[0] === 0 && payload[1] === 0;
  return false;
}

export function win60SeRequest(session: number, command: number, subCommand: number, payload: readonly number[] = []): Uint8Array {
  if (!isSessionByte(session) || !isValidRead({ command, subCommand, payload })) throw new Error(WIN60_SE_BAD_REQUEST);
  const body = new Uint8Array(WIN60_SE_PACKET_BYTES);
  body.set([session, command, subCommand, ...payload]);
  return body;
}

// Whether an input report answers the read: the session byte, command and sub-command echoed,
// and for the row map and lighting reads also the payload bytes 3-4 (the row asked for).
export function answersRead(session: number, read: Win60SeCommand, data: Uint8Array): boolean {
  if (data[0] !== session || data[1] !== read.command || data[2] !== read.subCommand) return false;
  return read.payload.every((value, index) => data[3 + index] === value);
}

const IDENTITY = [0x02, 0x04, 0x01, 0x04, 0x40, 0x00, 0x00, 0x00];
const KEYBOARD_MODE_BYTE = 43;

// The keyboard itself in keyboard mode; a bootloader or another board answers otherwise.
export function isWin60SeIdentity(reply: Uint8Array): boolean {
  return IDENTITY.every((value, index) => reply[3 + index] === value) && reply[KEYBOARD_MODE_BYTE] === 0x01;
}

export interface Win60SeZone {
  rows: number;
  rowBytes: number;
}

// The first LED zone of kind 0 from the zone reply; only sizes the LED map check can hold.
export function parseWin60SeZones(reply: Uint8Array): Win60SeZone {
  const count = reply[3] ?? 0;
  if (count < 1 || count > 8) throw new Error(WIN60_SE_BAD_ZONES);
  for (let zone = 0; zone < count; zone++) {
    const at = 4 + 6 * zone;
    if (reply[at] !== 0) continue;
    const rows = reply[at + 2] ?? 0;
    const rowBytes = reply[at + 3] ?? 0;
    if (rows < 5 || rows > 8 || rowBytes < 14 || rowBytes > 32) break;
    return { rows, rowBytes };
  }
  throw new Error(WIN60_SE_ZONE_SIZE);
}

// Lighting reply bytes: 5 on/off, 7 a flag, 8 the brightness and 9 a level, both 0..100.
export const LIGHTING_ON_BYTE = 5;
export const BRIGHTNESS_BYTE = 8;
export function lightingInRange(reply: Uint8Array): boolean {
  return (reply[5] ?? 0) <= 1 && (reply[7] ?? 0) <= 1 && (reply[8] ?? 0) <= 100 && (reply[9] ?? 0) <= 100;
}

// Set bits of the five lit rows, top to bottom.
const LIT_ROWS = [14, 14, 13, 12, 12];
// The bottom row's five Space LEDs all show the Space key.
const KEYS_BEFORE_SPACE = 56;
const SPACE_KEY = 56;
const SPACE_LEDS = 5;

const setBits = (byte: number) => {
  let count = 0;
  for (let bits = byte; bits; bits &= bits - 1) count++;
  return count;
};

// Checks the keyboard's row bitmaps against the one arrangement this adapter knows and returns
// the LED -> key index map (65 entries). The map is fixed: the bitmaps only have to agree.
export function parseWin60SeLedMap(rows: readonly ArrayLike<number>[]): number[] {
  const wellFormed =
    rows.length >= 5 &&
    rows.length <= 8 &&
    rows.every((row) => row.length >= 1 && row.length <= 32 && Array.from(row).every(isByte));
  if (!wellFormed) throw new Error(WIN60_SE_BAD_LED_MAP);
  const lit = rows.map((row) => Array.from(row)).filter((row) => row.some((byte) => byte !== 0));
  const counts = lit.map((row) => row.reduce((sum, byte) => sum + setBits(byte), 0));
  if (counts.length !== LIT_ROWS.length || counts.some((count, index) => count !== LIT_ROWS[index])) {
    throw new Error(WIN60_SE_LED_MAP_LAYOUT);
  }
  if (lit.slice(0, 4).some((row) => row.some((byte) => setBits(byte) > 1))) throw new Error(WIN60_SE_LED_MAP_SINGLE);
  const map: number[] = [];
  for (let key = 0; key < KEYS_BEFORE_SPACE; key++) map.push(key);
  for (let led = 0; led < SPACE_LEDS; led++) map.push(SPACE_KEY);
  for (let key = SPACE_KEY + 1; key < WIN60_SE_KEYS; key++) map.push(key);
  return map;
}

// The four packets of one frame: 19 LEDs each (8 in the last), R G B from byte 7, each LED the
// colour of the key the map gives it.
export function win60SeFramePackets(session: number, frame: LedFrame, map: readonly number[]): Uint8Array[] {
  const mapValid = map.length === WIN60_SE_LEDS && map.every((key) => Number.isInteger(key) && key >= 0 && key < WIN60_SE_KEYS);
  if (!isSessionByte(session) || frame.length !== WIN60_SE_FRAME_BYTES || !mapValid) throw new Error(WIN60_SE_BAD_FRAME);
  const packets: Uint8Array[] = [];
  for (let packet = 1; packet <= FRAME_PACKETS; packet++) {
    const body = new Uint8Array(WIN60_SE_PACKET_BYTES);
    body.set([session, ...FRAME_HEADER, packet]);
    const first = PACKET_LEDS * (packet - 1);
    const last = Math.min(PACKET_LEDS * packet, WIN60_SE_LEDS);
    for (let led = first; led < last; led++) {
      const key = map[led] ?? 0;
      body.set(frame.subarray(3 * key, 3 * key + 3), 7 + 3 * (led - first));
    }
    packets.push(body);
  }
  return packets;
}
