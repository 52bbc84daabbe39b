// The vendor interfaces of the supported keyboards: the ids and usages the device chooser
// filters by and the matchers test. Each family's identity is here and nowhere else.
import type { HidDeviceFilter } from "../../device/desktopHid";

// Every vendor interface has its usage page; one without a usage takes any usage of the page.
export interface KeyboardInterface extends Readonly<HidDeviceFilter> {
  readonly usagePage: number;
}

export const NEWSTAR_DEVICE: KeyboardInterface = { vendorId: 0x28e9, productId: 0x32bd, usagePage: 0xff87, usage: 0x0020 };
export const NEWSTAR_3256_DEVICE: KeyboardInterface = { vendorId: 0x28e9, productId: 0x3256, usagePage: 0xff87, usage: 0x0020 };
// WIN60 HE and WIN68 HE.
export const WIN60_HE_DEVICE: KeyboardInterface = { vendorId: 0x2e3c, productId: 0xc365, usagePage: 0xff1b, usage: 0x0091 };
export const WIN60_SE_DEVICE: KeyboardInterface = { vendorId: 0x38a6, productId: 0x291a, usagePage: 0xff00, usage: 0x0001 };
// An F75, or a K1 that reports the F75's product id; any usage of the vendor page.
export const F75_DEVICE: KeyboardInterface = { vendorId: 0x258a, productId: 0x010c, usagePage: 0xff00 };
// S75 Pro and Nova75.
export const S75_PRO_DEVICE: KeyboardInterface = { vendorId: 0x0c45, productId: 0x800a, usagePage: 0xff13, usage: 0x0001 };
export const MAD60_RGB_DEVICE: KeyboardInterface = { vendorId: 0x373b, productId: 0x1054, usagePage: 0xff60, usage: 0x0061 };
export const MAD60_DEVICE: KeyboardInterface = { vendorId: 0x373b, productId: 0x105d, usagePage: 0xff60, usage: 0x0061 };
export const MAD60_V2_DEVICE: KeyboardInterface = { vendorId: 0x373b, productId: 0x1120, usagePage: 0xff60, usage: 0x0061 };
export const HERO68_DEVICE: KeyboardInterface = { vendorId: 0x372e, productId: 0x103e, usagePage: 0xff60, usage: 0x0061 };
export const K1_DEVICE: KeyboardInterface = { vendorId: 0x258a, productId: 0x0294, usagePage: 0xff00 };

// In the order the chooser is given them.
export const KEYBOARD_FILTERS: readonly KeyboardInterface[] = Object.freeze([
  NEWSTAR_DEVICE,
  NEWSTAR_3256_DEVICE,
  WIN60_HE_DEVICE,
  WIN60_SE_DEVICE,
  F75_DEVICE,
  S75_PRO_DEVICE,
  MAD60_RGB_DEVICE,
  MAD60_DEVICE,
  MAD60_V2_DEVICE,
  HERO68_DEVICE,
  K1_DEVICE,
]);
