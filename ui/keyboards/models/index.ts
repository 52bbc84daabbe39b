import { F75_MODEL } from "./f75";
import { HERO68_MODEL, WIN68_MODEL } from "./hero68";
import { K1_MODEL } from "./k1";
import { MAD60_MODEL, MAD60_RGB_MODEL, MAD60_V2_MODEL } from "./mad60";
import { NEWSTAR_3256_MODEL, NEWSTAR_MODEL } from "./newstar";
import { NOVA75_MODEL, S75_PRO_MODEL } from "./s75Nova75";
import { WIN60_MODEL, WIN60_SE_MODEL } from "./win60";

export type { KeyboardKey, KeyboardModel, KeyboardReference, KeyColors, LedFrame, LedMapping, Rgb } from "./types";
export {
  F75_MODEL,
  HERO68_MODEL,
  K1_MODEL,
  MAD60_MODEL,
  MAD60_RGB_MODEL,
  MAD60_V2_MODEL,
  NEWSTAR_3256_MODEL,
  NEWSTAR_MODEL,
  NOVA75_MODEL,
  S75_PRO_MODEL,
  WIN60_MODEL,
  WIN60_SE_MODEL,
  WIN68_MODEL,
};

// Every supported model under its export name, in alphabetical order: the keyboard picker lists
// them in this order.
export const keyboardModels = Object.freeze({
  F75_MODEL,
  HERO68_MODEL,
  K1_MODEL,
  MAD60_MODEL,
  MAD60_RGB_MODEL,
  MAD60_V2_MODEL,
  NEWSTAR_3256_MODEL,
  NEWSTAR_MODEL,
  NOVA75_MODEL,
  S75_PRO_MODEL,
  WIN60_MODEL,
  WIN60_SE_MODEL,
  WIN68_MODEL,
});
