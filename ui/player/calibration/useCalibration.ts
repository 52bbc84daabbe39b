// The calibration dialog's state, held by the workspace: whether it is open, the key being
// calibrated, the slot under test and the working key-to-slot table.
import { useRef, useState } from "react";
import { localizeText, translate } from "../../i18n";
import type { KeyboardModel, LedMapping } from "../../keyboards/models";
import { toast } from "../../kit";
import type { KeyboardProfile } from "../placement";
import { assignSlot, type TestSlot } from "./slotTable";

export interface CalibrationOperations {
  keyboard: KeyboardModel;
  profile: KeyboardProfile;
  // Not waited for: opening and closing only end whatever the LEDs showed.
  stopOutput: () => Promise<void>;
  startCalibration: () => Promise<void>;
  // Applies the profile and stores it; false when storing failed (the profile stays applied).
  saveProfile: (profile: KeyboardProfile) => boolean;
}

export interface CalibrationState {
  open: boolean;
  selectedKey: number;
  testSlot: TestSlot;
  mapping: LedMapping;
}

function factorySlot(keyboard: KeyboardModel, key: number): number | undefined {
  return keyboard.mapping[key] ?? keyboard.keys.find((entry) => entry.id === key)?.slot;
}

export function keyName(keyboard: KeyboardModel, key: number): string {
  const name = keyboard.keyNames[key] ?? keyboard.keys.find((entry) => entry.id === key)?.label ?? String(key);
  return localizeText(name);
}

export function useCalibration(operations: CalibrationOperations) {
  const { keyboard } = operations;
  const firstKey = keyboard.keys[0]?.id ?? 0;
  const [state, setState] = useState<CalibrationState>(() => ({
    open: false,
    selectedKey: firstKey,
    testSlot: factorySlot(keyboard, firstKey) ?? null,
    mapping: { ...keyboard.mapping },
  }));
  // Handlers run from events and timers; they read the newest state and operations here.
  const latest = useRef({ state, operations });
  latest.current = { state, operations };

  const update = (change: Partial<CalibrationState>) => {
    const next = { ...latest.current.state, ...change };
    latest.current = { ...latest.current, state: next };
    setState(next);
  };

  // Every opening and every closing stops the LED output first.
  const setOpen = (open: boolean) => {
    const { profile, stopOutput } = latest.current.operations;
    void stopOutput();
    if (open) {
      update({
        open,
        mapping: { ...profile.mapping },
        selectedKey: firstKey,
        testSlot: profile.mapping[firstKey] ?? factorySlot(keyboard, firstKey) ?? null,
      });
    } else {
      update({ open });
    }
  };

  // The connection was lost: the stream is gone already, so nothing is stopped.
  const closeWithoutStop = () => update({ open: false });

  const selectKey = (key: number) => update({ selectedKey: key, testSlot: latest.current.state.mapping[key] ?? 0 });

  const setTestSlot = (slot: TestSlot) => update({ testSlot: slot });

  const assign = () => {
    const current = latest.current.state;
    const result = assignSlot(current.mapping, current.selectedKey, current.testSlot, keyboard.ledSlots);
    if (!result) return;
    update({ mapping: result.mapping });
    const swap =
      result.swappedWith === undefined ? "" : translate("; đổi chỗ với {0}", [keyName(keyboard, result.swappedWith)]);
    toast.success(
      translate("Đã gán {0} vào ô LED {1}{2}. Bấm lưu để áp dụng.", [
        keyName(keyboard, current.selectedKey),
        current.testSlot,
        swap,
      ]),
    );
  };

  const restoreFactory = () => {
    const { selectedKey } = latest.current.state;
    update({
      mapping: { ...keyboard.mapping },
      testSlot: factorySlot(keyboard, selectedKey) ?? factorySlot(keyboard, firstKey) ?? null,
    });
  };

  const save = () => {
    const { profile, saveProfile } = latest.current.operations;
    if (saveProfile({ ...profile, mapping: { ...latest.current.state.mapping } })) {
      toast.success(translate("Đã lưu bảng LED cho các GIF."));
    }
    setOpen(false);
  };

  const test = () => {
    void latest.current.operations.startCalibration();
  };

  return { state, setOpen, closeWithoutStop, selectKey, setTestSlot, assign, restoreFactory, save, test };
}

export type Calibration = ReturnType<typeof useCalibration>;
