// Every supported model, under its export name. A new model is added here and nowhere else to
// reach the index, the model list and the picker.
export { F75_MODEL } from "./f75";
export { HERO68_MODEL, WIN68_MODEL } from "./hero68";
export { K1_MODEL } from "./k1";
export { MAD60_MODEL, MAD60_RGB_MODEL, MAD60_V2_MODEL } from "./mad60";
export { NEWSTAR_3256_MODEL, NEWSTAR_MODEL } from "./newstar";
export { NOVA75_MODEL, S75_PRO_MODEL } from "./s75Nova75";
export { WIN60_MODEL, WIN60_SE_MODEL } from "./win60";
