import { useCallback, useEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { isDesktopShell } from "../bridge/bridge";
import { DesktopHid } from "../device/desktopHid";
import { desktopHidBridge } from "../device/desktopHidBridge";
import type { HidDeviceEntry } from "../device/hidTypes";
import { describeError, translate } from "../i18n";
import { KeyboardConnection } from "../keyboards/connection";
import { WIN60_MODEL, type KeyboardModel } from "../keyboards/models";
import { toast } from "../kit";
import { registerExitHook } from "../player/background";
import { Workspace } from "../player/workspace";
import { AppHeader } from "./AppHeader";
import { DISCONNECTED, type ConnectionSnapshot } from "./connectionSnapshot";
import { DeviceChooserDialog } from "./DeviceChooserDialog";
import { applyDarkPalette } from "./documentTheme";
import { modelKey, selectableKeyboards } from "./keyboardChoice";
import { releaseUsb } from "./releaseUsb";

type ChoiceResolver = (entry: HidDeviceEntry | undefined) => void;

// The main screen: one device facade and one connection manager per generation (a new generation
// after every update install attempt), the device chooser, the header and the workspace.
export function App() {
  const [keyboard, setKeyboard] = useState<KeyboardModel>(WIN60_MODEL);
  const [connection, setConnection] = useState<KeyboardConnection | undefined>(undefined);
  const [snapshot, setSnapshot] = useState<ConnectionSnapshot>(DISCONNECTED);
  const [busy, setBusyState] = useState(false);
  const [updating, setUpdating] = useState(false);
  const [generation, setGeneration] = useState(0);
  const [offered, setOffered] = useState<readonly HidDeviceEntry[]>([]);
  const [desktop] = useState(() => isDesktopShell);
  // The guards are read after awaits, so they live in refs as well as in the render.
  const busyRef = useRef(false);
  const connectionRef = useRef<KeyboardConnection | undefined>(undefined);
  const installing = useRef(false);
  const pendingChoice = useRef<ChoiceResolver | undefined>(undefined);

  const setBusy = useCallback((value: boolean) => {
    busyRef.current = value;
    setBusyState(value);
  }, []);

  // Answers the open device choice (nothing = declined) and closes the chooser.
  const chooseDevice = useCallback((entry: HidDeviceEntry | undefined) => {
    const resolve = pendingChoice.current;
    pendingChoice.current = undefined;
    setOffered([]);
    resolve?.(entry);
  }, []);

  useEffect(() => applyDarkPalette(), []);

  useEffect(() => {
    let current = true;
    const hid = new DesktopHid(desktopHidBridge, (entries) => {
      if (!current) return Promise.resolve(undefined);
      // A request that replaces an unanswered one declines the older one.
      pendingChoice.current?.(undefined);
      return new Promise<HidDeviceEntry | undefined>((resolve) => {
        pendingChoice.current = resolve;
        setOffered(entries);
      });
    });
    const manager = new KeyboardConnection(hid);
    const unsubscribe = manager.subscribe((event) => {
      if (!current) return;
      setSnapshot(event.error === undefined ? { state: event.state, connected: event.connected } : { state: event.state, connected: event.connected, error: event.error });
      if (event.model) setKeyboard(event.model);
    });
    connectionRef.current = manager;
    setConnection(manager);
    const unregister = registerExitHook(async () => {
      chooseDevice(undefined);
      setBusy(true);
      await manager.dispose();
    });
    return () => {
      current = false;
      chooseDevice(undefined);
      unsubscribe();
      unregister();
      if (connectionRef.current === manager) connectionRef.current = undefined;
      manager.dispose().catch(() => {});
    };
  }, [generation, chooseDevice, setBusy]);

  const onConnect = useCallback(async () => {
    const manager = connectionRef.current;
    if (!manager || busyRef.current || installing.current) return;
    setBusy(true);
    try {
      await manager.connect();
    } catch {
      // The manager's events carry the failure to the snapshot and the workspace.
    } finally {
      setBusy(false);
    }
  }, [setBusy]);

  const onDisconnect = useCallback(async () => {
    const manager = connectionRef.current;
    if (!manager || busyRef.current || installing.current) return;
    setBusy(true);
    try {
      await manager.disconnect();
    } catch (error) {
      toast.error(describeError(error instanceof Error ? error.message : translate("Chưa ngắt được kết nối.")));
    } finally {
      setBusy(false);
    }
  }, [setBusy]);

  const prepareInstall = useCallback(async () => {
    const manager = connectionRef.current;
    if (busyRef.current || !manager || installing.current) throw new Error("Connection busy");
    installing.current = true;
    // The workspace goes before anything else happens, so that it stops pushing frames.
    flushSync(() => setUpdating(true));
    chooseDevice(undefined);
    await releaseUsb(manager);
  }, [chooseDevice]);

  const finishInstall = useCallback(() => {
    if (!installing.current) return;
    installing.current = false;
    connectionRef.current = undefined;
    setConnection(undefined);
    setSnapshot(DISCONNECTED);
    setGeneration((value) => value + 1);
    setUpdating(false);
  }, []);

  return (
    <div className="min-h-dvh bg-page px-4 text-foreground sm:px-6">
      <AppHeader
        keyboard={keyboard}
        keyboards={selectableKeyboards}
        onKeyboardChange={setKeyboard}
        connected={snapshot.connected}
        streaming={snapshot.state === "streaming"}
        busy={busy}
        updating={updating}
        desktop={desktop}
        canConnect={connection !== undefined}
        onConnect={() => void onConnect()}
        onDisconnect={() => void onDisconnect()}
        prepareInstall={prepareInstall}
        finishInstall={finishInstall}
      />
      {connection && !updating && (
        <Workspace key={modelKey(keyboard)} keyboard={keyboard} connection={connection} snapshot={snapshot} />
      )}
      <DeviceChooserDialog offered={offered} onChoose={chooseDevice} />
    </div>
  );
}
