import { useState } from "react";
import { translate } from "../i18n";
import type { KeyboardModel } from "../keyboards/models";
import { Button, mergeClassNames } from "../kit";
import { KeyboardPicker } from "./KeyboardPicker";
import { SettingsButton } from "./SettingsButton";
import { UpdateBadge } from "./UpdateBadge";
import { UpdateDialog } from "./UpdateDialog";

export interface AppHeaderProps {
  keyboard: KeyboardModel;
  keyboards: readonly KeyboardModel[];
  onKeyboardChange: (model: KeyboardModel) => void;
  connected: boolean;
  streaming: boolean;
  busy: boolean;
  updating: boolean;
  desktop: boolean;
  canConnect: boolean;
  onConnect: () => void;
  onDisconnect: () => void;
  // Handed on to the update dialog.
  prepareInstall: () => Promise<void>;
  finishInstall: () => void;
}

function usbStatusText(connected: boolean, streaming: boolean): string {
  if (connected && streaming) return translate("Đã kết nối USB · Đang phát đèn");
  return translate(connected ? "Đã kết nối USB" : "Chưa kết nối USB");
}

export function AppHeader(props: AppHeaderProps) {
  const { keyboard, keyboards, onKeyboardChange, connected, streaming, busy, updating, desktop, canConnect } = props;
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [updateOpen, setUpdateOpen] = useState(false);
  const checkUpdates = () => {
    setSettingsOpen(false);
    setUpdateOpen(true);
  };
  return (
    <>
      <header className="flex flex-wrap items-center gap-3 py-3">
        <h1 className="flex items-center gap-2 text-lg font-semibold">
          <img src="/orvane-logo-p-transparent.svg" alt="" width={674} height={766} className="h-8 w-auto" />
          <span className="max-[539px]:sr-only">Corvessa</span>
        </h1>
        <UpdateBadge desktop={desktop} onOpen={() => setUpdateOpen(true)} />
        <div className="ml-auto flex flex-wrap items-center gap-2">
          <KeyboardPicker
            keyboard={keyboard}
            keyboards={keyboards}
            disabled={busy || connected || updating}
            onChange={onKeyboardChange}
          />
          <div
            role="status"
            data-testid="usb-status"
            className={mergeClassNames(
              "flex items-center gap-2 text-control",
              connected ? "text-success" : "text-muted-foreground",
            )}
          >
            <span className="size-2 rounded-full bg-current" aria-hidden="true" />
            <span className="sr-only lg:not-sr-only">{usbStatusText(connected, streaming)}</span>
          </div>
          {connected ? (
            <Button
              variant="secondary"
              size="sm"
              textSize="compact"
              data-testid="disconnect"
              disabled={busy || updating}
              onClick={props.onDisconnect}
            >
              {translate("Ngắt kết nối")}
            </Button>
          ) : (
            <Button
              size="sm"
              textSize="compact"
              data-testid="connect"
              disabled={!desktop || !canConnect || busy || updating}
              onClick={props.onConnect}
            >
              {translate(busy ? "Đang kết nối…" : "Kết nối bàn phím")}
            </Button>
          )}
          <SettingsButton
            open={settingsOpen}
            onOpenChange={setSettingsOpen}
            desktop={desktop}
            onCheckUpdates={checkUpdates}
          />
        </div>
      </header>
      <UpdateDialog
        open={updateOpen}
        onOpenChange={setUpdateOpen}
        blocked={busy || !canConnect}
        prepareInstall={props.prepareInstall}
        finishInstall={props.finishInstall}
      />
    </>
  );
}
