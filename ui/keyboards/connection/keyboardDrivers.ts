// The adapters the manager can create, by kind, and the identity probe of the 258A:010C
// interfaces. A kind without an adapter here is recognised but not driven yet: connecting to it
// fails with NOT_SUPPORTED_YET.
import type { DesktopHid, DesktopHidDevice } from "../../device/desktopHid";
import type { KeyboardAdapter } from "../adapters/types";
import { F75Adapter } from "../adapters/f75";
import { Hero68Adapter } from "../adapters/hero68he";
import { K1Adapter } from "../adapters/k1";
import { probeKeyboardIdentity } from "../adapters/k1f75";
import { Mad60OriginalAdapter, Mad60V2Adapter } from "../adapters/mad60he";
import { NewStarAdapter } from "../adapters/newstar";
import { Nova75Adapter, S75ProAdapter } from "../adapters/s75";
import { Win60HeAdapter } from "../adapters/win60he";
import { Win60SeAdapter } from "../adapters/win60se";
import type { AdapterKind, KeyboardIdentity } from "./adapterChoice";

export type AdapterFactory = (hid: DesktopHid) => KeyboardAdapter;

// Opens the device, asks for its identity and closes it again; fails with a message.
export type IdentityProbe = (device: DesktopHidDevice, options: { signal: AbortSignal }) => Promise<KeyboardIdentity>;

export interface KeyboardDrivers {
  readonly adapters: Readonly<Partial<Record<AdapterKind, AdapterFactory>>>;
  readonly probeIdentity?: IdentityProbe | undefined;
}

export const KEYBOARD_DRIVERS: KeyboardDrivers = Object.freeze({
  adapters: Object.freeze({
    Win60HeAdapter: (hid: DesktopHid) => new Win60HeAdapter(hid),
    Hero68Adapter: (hid: DesktopHid) => new Hero68Adapter(hid),
    Win60SeAdapter: (hid: DesktopHid) => new Win60SeAdapter(hid),
    Mad60OriginalAdapter: (hid: DesktopHid) => new Mad60OriginalAdapter(hid),
    Mad60V2Adapter: (hid: DesktopHid) => new Mad60V2Adapter(hid),
    NewStarAdapter: (hid: DesktopHid) => new NewStarAdapter(hid),
    S75ProAdapter: (hid: DesktopHid) => new S75ProAdapter(hid),
    Nova75Adapter: (hid: DesktopHid) => new Nova75Adapter(hid),
    F75Adapter: (hid: DesktopHid) => new F75Adapter(hid),
    K1Adapter: (hid: DesktopHid) => new K1Adapter(hid),
  }),
  probeIdentity: (device: DesktopHidDevice, options: { signal: AbortSignal }) => probeKeyboardIdentity(device, options),
});
