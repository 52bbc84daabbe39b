// Start at login. The state shown is always what the start-at-login service answered last: after
// every toggle it is read again, so the switch shows what the system really holds.
import { useEffect, useId, useRef, useState } from "react";
import { invoke } from "../bridge/bridge";
import { translate } from "../i18n";
import { Button } from "../kit";
import { useLocale } from "./useLocale";

export interface AutostartSwitchProps {
  desktop: boolean;
}

async function readEnabled(): Promise<boolean> {
  const answer = await invoke("autostart:is_enabled");
  if (typeof answer !== "boolean") throw new Error("autostart:is_enabled: not a boolean");
  return answer;
}

export function AutostartSwitch({ desktop }: AutostartSwitchProps) {
  useLocale();
  // undefined: not known (yet).
  const [enabled, setEnabled] = useState<boolean | undefined>(undefined);
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);
  const [reload, setReload] = useState(0);
  const mounted = useRef(true);
  const id = useId();
  const hintId = useId();

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (!desktop) return;
    let current = true;
    readEnabled().then(
      (value) => current && setEnabled(value),
      () => current && setFailed(true),
    );
    return () => {
      current = false;
    };
  }, [desktop, reload]);

  const toggle = async () => {
    if (enabled === undefined) return;
    setBusy(true);
    setFailed(false);
    try {
      await invoke(enabled ? "autostart:disable" : "autostart:enable");
      const value = await readEnabled();
      if (mounted.current) setEnabled(value);
    } catch {
      if (mounted.current) setFailed(true);
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  const retry = () => {
    setEnabled(undefined);
    setFailed(false);
    setReload((count) => count + 1);
  };

  return (
    <div className="grid gap-1.5">
      <div className="flex items-center justify-between gap-3">
        <label htmlFor={id} className="text-control font-medium">
          {translate("Khởi động cùng Windows")}
        </label>
        <input
          id={id}
          type="checkbox"
          role="switch"
          data-testid="autostart"
          aria-describedby={hintId}
          checked={enabled === true}
          disabled={!desktop || enabled === undefined || busy}
          onChange={() => void toggle()}
          className="relative h-5 w-9 shrink-0 cursor-pointer appearance-none rounded-full bg-input transition-colors before:absolute before:left-0.5 before:top-0.5 before:size-4 before:rounded-full before:bg-foreground before:transition-transform checked:bg-primary checked:before:translate-x-4 focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring disabled:cursor-not-allowed disabled:opacity-50"
        />
      </div>
      <p id={hintId} className="text-xs text-muted-foreground">
        {translate("Tự mở ứng dụng khi đăng nhập Windows. Không tự kết nối USB hoặc phát LED.")}
      </p>
      {!desktop && <p className="text-xs text-muted-foreground">{translate("Chỉ khả dụng trong ứng dụng desktop.")}</p>}
      {failed && (
        <div role="alert" className="flex items-center justify-between gap-2 text-control text-destructive">
          <span>{translate("Không thể đọc hoặc thay đổi khởi động cùng Windows.")}</span>
          <Button variant="ghost" size="sm" disabled={busy} onClick={retry}>
            {translate("Thử tải lại")}
          </Button>
        </div>
      )}
    </div>
  );
}
