// The vendor interfaces of the supported keyboards, which the device chooser filters by and the
// matchers test. Their ids and usages come from the keyboard families' facts.
import {
  F75_DEVICE,
  HERO68_DEVICE,
  K1_DEVICE,
  MAD60_DEVICE,
  MAD60_RGB_DEVICE,
  MAD60_V2_DEVICE,
  NEWSTAR_3256_DEVICE,
  NEWSTAR_DEVICE,
  S75_PRO_DEVICE,
  WIN60_HE_DEVICE,
  WIN60_SE_DEVICE,
  type KeyboardInterface,
} from "../keyboardFacts";

// WIN60 HE and WIN68 HE share WIN60_HE_DEVICE; an F75, or a K1 that reports the F75's product
// id, F75_DEVICE (any usage of the vendor page); S75 Pro and Nova75, S75_PRO_DEVICE.
export {
  F75_DEVICE,
  HERO68_DEVICE,
  K1_DEVICE,
  MAD60_DEVICE,
  MAD60_RGB_DEVICE,
  MAD60_V2_DEVICE,
  NEWSTAR_3256_DEVICE,
  NEWSTAR_DEVICE,
  S75_PRO_DEVICE,
  WIN60_HE_DEVICE,
  WIN60_SE_DEVICE,
  type KeyboardInterface,
};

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
