// The HERO68 HE's packets: 63 bytes on report 9 (command, sub-command, 00, group count, index in
// the group, payload length, payload, zero padding, checksum), and the replies it sends back on
// the same report. Keys are addressed by their key ids, in the order of the keyboard's key list.
import { HERO68_FRAME_NEEDS_68_SLOTS, HERO68_INVALID_PACKET } from "../../messages";
import { HERO68_MODEL, type LedFrame } from "../../models";

export const HERO68_REPORT_ID = 9;
export const HERO68_PACKET_BYTES = 63;
export const HERO68_KEY_COUNT = 68;
export const HERO68_FRAME_BYTES = HERO68_KEY_COUNT * 3;
export const HERO68_LIGHTING_BYTES = 7;
const PAYLOAD_AT = 6;
const MAX_PAYLOAD = 56;
const CHECKSUM_AT = 62;
const MAX_COLOUR_PACKETS = 24;
const MAX_IDS_PER_PACKET = 52;
// Keys per colour read and per colour restore.
const KEYS_PER_READ = 11;
const MAX_LIGHTING_EFFECT = 0x13;
const QUANTISE_STEPS = [1, 16, 32, 64, 128, 255] as const;

// The key ids in slot order: a key's slot is its place in the keyboard's key list.
export const HERO68_KEY_IDS: readonly number[] = [...HERO68_MODEL.keys]
  .sort((a, b) => a.slot - b.slot)
  .map((key) => key.id);

const isByte = (value: number) => Number.isInteger(value) && value >= 0 && value <= 0xff;

function checksum(body: ArrayLike<number>): number {
  let sum = HERO68_REPORT_ID;
  for (let index = 0; index < CHECKSUM_AT; index++) sum += body[index] ?? 0;
  return 0xff - (sum % 256);
}

export function hero68Packet(
  command: number,
  subCommand: number,
  payload: ArrayLike<number> = [],
  count = 1,
  index = 0,
): Uint8Array {
  const bytes = Array.from(payload);
  if (
    !isByte(command) ||
    !isByte(subCommand) ||
    !bytes.every(isByte) ||
    bytes.length > MAX_PAYLOAD ||
    !Number.isInteger(count) ||
    count < 1 ||
    count > 0xff ||
    !Number.isInteger(index) ||
    index < 0 ||
    index >= count
  ) {
    throw new Error(HERO68_INVALID_PACKET);
  }
  const body = new Uint8Array(HERO68_PACKET_BYTES);
  body.set([command, subCommand, 0x00, count, index, bytes.length]);
  body.set(bytes, PAYLOAD_AT);
  body[CHECKSUM_AT] = checksum(body);
  return body;
}

// The keys of colour read or restore k: 11 at a time, the last group has 2.
function readGroup(k: number): readonly number[] {
  return HERO68_KEY_IDS.slice(k * KEYS_PER_READ, (k + 1) * KEYS_PER_READ);
}
export const HERO68_READ_GROUPS = Math.ceil(HERO68_KEY_COUNT / KEYS_PER_READ);

export const IDENTITY_READ = hero68Packet(0x82, 0x01, [0, 0, 0, 0, 0, 0]);
export const LIGHTING_READ = hero68Packet(0x84, 0x01);
export const SOFTWARE_LIGHTING = [
  hero68Packet(0x01, 0x80, [0x10]),
  hero68Packet(0x04, 0x02, [0x13, 0x00]),
  hero68Packet(0x04, 0x04, [0x64, 0x04]),
] as const;
export const COMMIT = hero68Packet(0x01, 0x00);

export function colourReadPacket(k: number): Uint8Array {
  return hero68Packet(0x86, 0x00, readGroup(k).flatMap((id) => [0x00, id]));
}

// Restore k of seven: each key of its group with its saved colour (`colours` in slot order).
export function colourRestorePacket(k: number, colours: Uint8Array): Uint8Array {
  const first = k * KEYS_PER_READ;
  const payload = readGroup(k).flatMap((id, offset) => {
    const slot = first + offset;
    return [0x00, id, colours[slot * 3] ?? 0, colours[slot * 3 + 1] ?? 0, colours[slot * 3 + 2] ?? 0];
  });
  return hero68Packet(0x06, 0x00, payload, HERO68_READ_GROUPS, k);
}

export function lightingRestorePacket(lighting: ArrayLike<number>): Uint8Array {
  return hero68Packet(0x04, 0x01, lighting);
}

// The reply to `request`, when this report is one: same command and sub-command.
export function answers(request: Uint8Array, data: Uint8Array): boolean {
  return data[0] === request[0] && data[1] === request[1];
}

// Form and checksum of a reply: a single packet, its payload in bounds, 9 plus all 63 bytes
// summing to FF.
export function isValidReply(data: Uint8Array): boolean {
  if (data.length !== HERO68_PACKET_BYTES) return false;
  if (data[2] !== 0 || data[3] !== 1 || data[4] !== 0 || (data[5] ?? 0xff) > MAX_PAYLOAD) return false;
  let sum = HERO68_REPORT_ID;
  for (const byte of data) sum += byte;
  return sum % 256 === 0xff;
}

const WIRED_IDENTITY = [0x11, 0x00, 0x00, 0x00, 0x00, 0x03];

export function isWiredIdentity(reply: Uint8Array): boolean {
  return reply[5] === WIRED_IDENTITY.length && WIRED_IDENTITY.every((byte, index) => reply[PAYLOAD_AT + index] === byte);
}

// The seven lighting bytes, or undefined for a reply that does not carry them.
export function lightingBytes(reply: Uint8Array): Uint8Array | undefined {
  if (reply[5] !== HERO68_LIGHTING_BYTES || (reply[PAYLOAD_AT] ?? 0xff) > MAX_LIGHTING_EFFECT) return undefined;
  return reply.slice(PAYLOAD_AT, PAYLOAD_AT + HERO68_LIGHTING_BYTES);
}

export type ColourReadCheck = "ok" | "incomplete" | "mismatch";

// Copies the colours of reply k into `colours` (slot order) when its entries echo the requested
// ids in order.
export function takeColours(k: number, reply: Uint8Array, colours: Uint8Array): ColourReadCheck {
  const ids = readGroup(k);
  if (reply[5] !== ids.length * 5) return "incomplete";
  for (let entry = 0; entry < ids.length; entry++) {
    const at = PAYLOAD_AT + entry * 5;
    if (reply[at] !== 0x00 || reply[at + 1] !== ids[entry]) return "mismatch";
  }
  const first = k * KEYS_PER_READ;
  for (let entry = 0; entry < ids.length; entry++) {
    colours.set(reply.subarray(PAYLOAD_AT + entry * 5 + 2, PAYLOAD_AT + entry * 5 + 5), (first + entry) * 3);
  }
  return "ok";
}

function quantise(value: number, step: number): number {
  // Halves round up.
  return step === 1 ? value : Math.min(255, Math.floor((2 * value + step) / (2 * step)) * step);
}

interface ColourGroup {
  rgb: [number, number, number];
  ids: number[];
}

function groupsAt(frame: LedFrame, step: number): ColourGroup[] {
  const groups = new Map<number, ColourGroup>();
  HERO68_KEY_IDS.forEach((id, slot) => {
    const rgb: [number, number, number] = [
      quantise(frame[slot * 3] ?? 0, step),
      quantise(frame[slot * 3 + 1] ?? 0, step),
      quantise(frame[slot * 3 + 2] ?? 0, step),
    ];
    const key = (rgb[0] << 16) | (rgb[1] << 8) | rgb[2];
    const group = groups.get(key);
    if (group) group.ids.push(id);
    else groups.set(key, { rgb, ids: [id] });
  });
  return [...groups.values()];
}

const packetCount = (groups: readonly ColourGroup[]) =>
  groups.reduce((total, group) => total + Math.ceil(group.ids.length / MAX_IDS_PER_PACKET), 0);

// A frame as colour packets (one colour and up to 52 key ids each) and the commit. A frame with
// more colours than 24 packets hold is coarsened, channel step by channel step, until it fits.
export function hero68FramePackets(frame: LedFrame): Uint8Array[] {
  if (frame.length !== HERO68_FRAME_BYTES) throw new Error(HERO68_FRAME_NEEDS_68_SLOTS);
  let groups: ColourGroup[] = [];
  for (const step of QUANTISE_STEPS) {
    groups = groupsAt(frame, step);
    if (packetCount(groups) <= MAX_COLOUR_PACKETS) break;
  }
  const runs = groups.flatMap((group) => {
    const pieces: number[][] = [];
    for (let at = 0; at < group.ids.length; at += MAX_IDS_PER_PACKET) {
      const ids = group.ids.slice(at, at + MAX_IDS_PER_PACKET);
      pieces.push([...group.rgb, ids.length, ...ids]);
    }
    return pieces;
  });
  return [...runs.map((payload, index) => hero68Packet(0x08, 0x01, payload, runs.length, index)), COMMIT];
}
