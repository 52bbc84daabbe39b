// The connection manager and the tables it decides by.
export { chooseAdapter, type AdapterChoice, type AdapterKind, type KeyboardIdentity } from "./adapterChoice";
export * from "../messages";
export * from "./deviceFilters";
export * from "./deviceMatchers";
export { KEYBOARD_DRIVERS, type AdapterFactory, type IdentityProbe, type KeyboardDrivers } from "./keyboardDrivers";
export { KeyboardConnection, type ConnectionListener } from "./keyboardConnection";
