// One key of a layout. Positions and sizes are in key units (one unit = one standard key);
// every key is one unit high.
export interface KeyboardKey {
  // Key of the model's `mapping`, its `keyNames` and of a key-colour table. On keyboards that
  // address keys by number (S75 Pro, Nova75, HERO68 HE) it is also the keyboard's own key number.
  readonly id: number;
  readonly label: string;
  readonly x: number;
  readonly y: number;
  readonly width: number;
  // LED index of the key in the model's frame.
  readonly slot: number;
}

// Key id -> LED slot.
export type LedMapping = Readonly<Record<number, number>>;

// ledSlots x 3 bytes: slot n is red, green, blue at bytes 3n, 3n + 1, 3n + 2.
export type LedFrame = Uint8Array;

export type Rgb = readonly [red: number, green: number, blue: number];

// Key id -> colour.
export type KeyColors = Readonly<Record<number, Rgb>>;

// The grid picture and text prompt given to animation authors.
export interface KeyboardReference {
  readonly width: number;
  readonly height: number;
  readonly png: string;
  readonly prompt: string;
}

export interface KeyboardModel {
  readonly id: string;
  readonly name: string;
  // A translation key.
  readonly layoutLabel: string;
  // "VVVV:PPPP", upper-case hexadecimal.
  readonly deviceId: string;
  // Browser-storage key of the model's saved keyboard profile.
  readonly profileKey: string;
  readonly keys: readonly KeyboardKey[];
  // Key id -> display name (a translation key for the modifier keys).
  readonly keyNames: Readonly<Record<number, string>>;
  // The factory key-to-slot table.
  readonly mapping: LedMapping;
  readonly columns: number;
  readonly rows: number;
  readonly ledSlots: number;
  // The adapter can also drive the keyboard's own lighting effects.
  readonly nativeLighting: boolean;
  readonly reference: KeyboardReference;
}
