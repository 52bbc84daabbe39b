import { NEWSTAR_3256_DEVICE, NEWSTAR_DEVICE } from "../keyboardFacts";
import { defineModel, deviceIdOf } from "./layout";
import { MAD60_V2_REFERENCE } from "./mad60";
import { WIN60_SEQUENTIAL_FIELDS } from "./win60";

// MAD 60 V2 boards with New Star firmware take a 61-slot frame in the WIN60 key order; the
// adapter spreads it over the board's own LEDs. The two product ids keep separate settings.
const NEWSTAR_FIELDS = {
  ...WIN60_SEQUENTIAL_FIELDS,
  id: "mad60-v2-newstar",
  reference: MAD60_V2_REFERENCE,
} as const;

export const NEWSTAR_MODEL = defineModel({
  ...NEWSTAR_FIELDS,
  name: "MAD 60 V2 (New Star)",
  deviceId: deviceIdOf(NEWSTAR_DEVICE),
  profileKey: "qzv:mad60-v2-newstar-config:v1",
});

export const NEWSTAR_3256_MODEL = defineModel({
  ...NEWSTAR_FIELDS,
  name: "MAD 60 V2 (New Star · 3256)",
  deviceId: deviceIdOf(NEWSTAR_3256_DEVICE),
  profileKey: "qzv:mad60-v2-newstar-3256-config:v1",
});
