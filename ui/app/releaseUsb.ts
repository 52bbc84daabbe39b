// Before an update is installed the keyboard must be free: streaming stopped, device closed, the
// manager disposed, and nothing still reading connected or streaming.
import type { KeyboardConnection } from "../keyboards/connection";

export async function releaseUsb(connection: KeyboardConnection): Promise<void> {
  try {
    await connection.stop();
    await connection.disconnect();
  } catch (error) {
    await connection.dispose().catch(() => {});
    throw error;
  }
  await connection.dispose();
  if (connection.connected || connection.streaming) throw new Error("USB still active");
}
