// Checks every adapter's lifecycle answers alike, for the adapters' own tests.
import { expect } from "vitest";
import type { DesktopHidDevice } from "../../device/desktopHid";
import type { ConnectionState, KeyboardAdapter } from "../adapters/types";
import type { FakeHid } from "./fakeHid";
import { outcome } from "./virtualClock";

// A disconnect while the connect still waits for the keyboard: the connect fails with `message`,
// "connected" is never announced, the last state is "disconnected" and the device is closed.
export async function expectDisconnectEndsConnect(
  context: { adapter: KeyboardAdapter; device: DesktopHidDevice; fake: FakeHid; states: () => ConnectionState[] },
  message: string,
): Promise<void> {
  const { adapter, device, fake, states } = context;
  const result = outcome(adapter.connect(device));
  await fake.clock.settle();
  await adapter.disconnect();
  expect(await result).toMatchObject({ ok: false, message });
  expect(states()).not.toContain("connected");
  expect(states().at(-1)).toBe("disconnected");
  expect(device.opened).toBe(false);
}
