import { describe, expect, it } from "vitest";
import type { KeyboardConnection } from "../keyboards/connection";
import { releaseUsb } from "./releaseUsb";

type Step = "stop" | "disconnect" | "dispose";

// A manager whose steps fail as asked, logging the order in which they ran.
function manager(failing: Step[], stillActive = false) {
  const calls: Step[] = [];
  const step = (name: Step) => async () => {
    calls.push(name);
    if (failing.includes(name)) throw new Error(`${name} failed`);
  };
  const connection = {
    connected: stillActive,
    streaming: false,
    stop: step("stop"),
    disconnect: step("disconnect"),
    dispose: step("dispose"),
  };
  return { connection: connection as unknown as KeyboardConnection, calls };
}

describe("releaseUsb", () => {
  it.each<[string, Step[], boolean, string | undefined, Step[]]>([
    ["a clean release", [], false, undefined, ["stop", "disconnect", "dispose"]],
    ["a failed stop still disposes", ["stop", "dispose"], false, "stop failed", ["stop", "dispose"]],
    ["a failed disconnect still disposes", ["disconnect"], false, "disconnect failed", ["stop", "disconnect", "dispose"]],
    ["a failed dispose is the result", ["dispose"], false, "dispose failed", ["stop", "disconnect", "dispose"]],
    ["a manager still connected afterwards", [], true, "USB still active", ["stop", "disconnect", "dispose"]],
  ])("%s", async (_, failing, stillActive, error, order) => {
    const { connection, calls } = manager(failing, stillActive);
    const released = releaseUsb(connection);
    if (error === undefined) await expect(released).resolves.toBeUndefined();
    else await expect(released).rejects.toThrow(error);
    expect(calls).toEqual(order);
  });
});
