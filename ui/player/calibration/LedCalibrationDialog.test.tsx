import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { localeStore } from "../../i18n";
import { HERO68_MODEL, type KeyboardModel } from "../../keyboards/models";
import { LedCalibrationDialog } from "./LedCalibrationDialog";
import type { Calibration } from "./useCalibration";

// The model with its key list counted: how often a render walks the layout.
function countingKeyboard() {
  const reads = { keys: 0 };
  const keyboard: KeyboardModel = Object.create(HERO68_MODEL, {
    keys: {
      get() {
        reads.keys += 1;
        return HERO68_MODEL.keys;
      },
    },
  });
  return { keyboard, reads };
}

function calibration(open: boolean): Calibration {
  const nothing = () => {};
  return {
    state: { open, selectedKey: HERO68_MODEL.keys[0]!.id, testSlot: 0, mapping: { ...HERO68_MODEL.mapping } },
    setOpen: nothing,
    closeWithoutStop: nothing,
    selectKey: nothing,
    setTestSlot: nothing,
    assign: nothing,
    restoreFactory: nothing,
    save: nothing,
    test: nothing,
  };
}

describe("the LED calibration dialog", () => {
  beforeEach(() => {
    localeStore.current = "en";
  });
  afterEach(() => {
    cleanup();
    localeStore.current = undefined;
  });

  // The workspace renders the dialog on every change of its own (each decode progress report, each
  // busy state); the closed dialog must not name every key of the layout each time.
  it("builds its key grid only while open", () => {
    const { keyboard, reads } = countingKeyboard();
    const view = render(<LedCalibrationDialog calibration={calibration(false)} keyboard={keyboard} mode="none" starting={false} />);
    for (const starting of [true, false, true]) {
      view.rerender(<LedCalibrationDialog calibration={calibration(false)} keyboard={keyboard} mode="gif" starting={starting} />);
    }
    expect(reads.keys).toBe(0);
    expect(screen.queryByTestId("calibration-layout")).toBeNull();

    view.rerender(<LedCalibrationDialog calibration={calibration(true)} keyboard={keyboard} mode="none" starting={false} />);
    expect(reads.keys).toBeGreaterThan(0);
    const grid = screen.getByTestId("calibration-layout");
    expect(grid.querySelectorAll("button")).toHaveLength(HERO68_MODEL.keys.length);
  });
});
