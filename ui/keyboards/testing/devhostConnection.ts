// The connection manager over the real facade and bridge, for tests against a devhost. Imported
// only once the page points at the devhost: the bridge module picks its transport when it loads.
export async function connectionModules() {
  const [{ KeyboardConnection }, { DesktopHid }, { desktopHidBridge }] = await Promise.all([
    import("../connection/keyboardConnection"),
    import("../../device/desktopHid"),
    import("../../device/desktopHidBridge"),
  ]);
  return { KeyboardConnection, DesktopHid, desktopHidBridge };
}

export type ConnectionModules = Awaited<ReturnType<typeof connectionModules>>;

// A colour as the devhost's LED list writes it: "#rrggbb".
export const ledHex = ([r, g, b]: readonly [number, number, number]) =>
  `#${[r, g, b].map((value) => value.toString(16).padStart(2, "0")).join("")}`;
