// What an adapter takes from its surroundings instead of reaching for globals: the clock its
// deadlines and keep-alives run on, the pacer of its bursts and its random bytes. Tests pass
// virtual ones.
import { systemClock, type MonotonicClock } from "../../../device/deadline";
import { createUsbPacer, type UsbPacer } from "../../../device/usbPacer";

export { systemClock };
export type AdapterClock = MonotonicClock;

// Fills the array with random bytes and returns it.
export type RandomBytes = (bytes: Uint8Array) => Uint8Array;

export const cryptoRandomBytes: RandomBytes = (bytes) => crypto.getRandomValues(bytes);

export interface AdapterRuntimeOptions {
  clock?: AdapterClock;
  createPacer?: () => UsbPacer;
  randomBytes?: RandomBytes;
}

export interface AdapterRuntime {
  clock: AdapterClock;
  createPacer: () => UsbPacer;
  randomBytes: RandomBytes;
}

export function adapterRuntime(options: AdapterRuntimeOptions = {}): AdapterRuntime {
  return {
    clock: options.clock ?? systemClock,
    createPacer: options.createPacer ?? createUsbPacer,
    randomBytes: options.randomBytes ?? cryptoRandomBytes,
  };
}

// A plain timer on the given clock, for waits that need not survive a hidden window.
export function sleep(clock: AdapterClock, ms: number): Promise<void> {
  return new Promise((resolve) => {
    clock.setTimeout(resolve, ms);
  });
}
