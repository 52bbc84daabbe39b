// Which adapter speaks to a chosen interface, and which model it shows.
import type { DeviceEntryLike } from "../adapters/shared";
import * as models from "../models";
import type { KeyboardModel } from "../models";
import { MAD60_RGB_DEVICE, NEWSTAR_3256_DEVICE } from "./deviceFilters";
import {
  isF75Device,
  isHero68Device,
  isK1Device,
  isMad60OriginalDevice,
  isMad60V2Device,
  isNewStarDevice,
  isNova75Device,
  isS75ProDevice,
  isWin60SeDevice,
  isWin68HeDevice,
} from "./deviceMatchers";

export type AdapterKind =
  | "Nova75Adapter"
  | "NewStarAdapter"
  | "K1Adapter"
  | "Win60SeAdapter"
  | "Hero68Adapter"
  | "Mad60OriginalAdapter"
  | "Mad60V2Adapter"
  | "S75ProAdapter"
  | "F75Adapter"
  | "Win60HeAdapter";

// What the keyboard answered to the identity request of a 258A:010C interface.
export type KeyboardIdentity = "gravastar-k1" | "aula-f75";

export interface AdapterChoice {
  readonly kind: AdapterKind;
  readonly model: KeyboardModel;
}

// The first row that applies. `identity` is the probe's answer when one ran: "aula-f75" keeps
// an entry that looks like a K1 away from the K1 adapter.
export function chooseAdapter(entry: DeviceEntryLike, identity?: KeyboardIdentity): AdapterChoice {
  if (isNova75Device(entry)) return { kind: "Nova75Adapter", model: models.NOVA75_MODEL };
  if (isNewStarDevice(entry)) {
    return { kind: "NewStarAdapter", model: entry.productId === NEWSTAR_3256_DEVICE.productId ? models.NEWSTAR_3256_MODEL : models.NEWSTAR_MODEL };
  }
  if (identity === "gravastar-k1" || (identity === undefined && isK1Device(entry))) {
    return { kind: "K1Adapter", model: models.K1_MODEL };
  }
  if (isWin60SeDevice(entry)) return { kind: "Win60SeAdapter", model: models.WIN60_SE_MODEL };
  if (isHero68Device(entry)) return { kind: "Hero68Adapter", model: models.HERO68_MODEL };
  if (isMad60OriginalDevice(entry)) {
    return { kind: "Mad60OriginalAdapter", model: entry.productId === MAD60_RGB_DEVICE.productId ? models.MAD60_RGB_MODEL : models.MAD60_MODEL };
  }
  if (isMad60V2Device(entry)) return { kind: "Mad60V2Adapter", model: models.MAD60_V2_MODEL };
  if (isS75ProDevice(entry)) return { kind: "S75ProAdapter", model: models.S75_PRO_MODEL };
  if (isF75Device(entry)) return { kind: "F75Adapter", model: models.F75_MODEL };
  return { kind: "Win60HeAdapter", model: isWin68HeDevice(entry) ? models.WIN68_MODEL : models.WIN60_MODEL };
}
