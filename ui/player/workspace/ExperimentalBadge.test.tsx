import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { localeStore } from "../../i18n";
import { experimentalNote, forgetNoteDismissalsForTests } from "../../keyboards/experimentalNotes";
import {
  F75_MODEL,
  HERO68_MODEL,
  keyboardModels,
  MAD60_MODEL,
  MAD60_RGB_MODEL,
  NEWSTAR_3256_MODEL,
  NEWSTAR_MODEL,
  WIN60_MODEL,
  WIN60_SE_MODEL,
  type KeyboardModel,
} from "../../keyboards/models";
import { ExperimentalBadge } from "./ExperimentalBadge";

const MAD60_ENGLISH =
  "is experimental and has not been verified on hardware. Check key positions and colors before playing GIFs. Stop before closing to restore the original lighting; reconnect USB if needed. Saving effects to the keyboard is not supported.";

const badge = () => screen.queryByTestId("experimental-badge");
const banner = () => screen.queryByTestId("experimental-banner");

function show(keyboard: KeyboardModel, connected: boolean) {
  return render(<ExperimentalBadge keyboard={keyboard} connected={connected} />);
}

describe("experimental notes", () => {
  beforeEach(() => {
    localeStore.current = "en";
    localStorage.clear();
    forgetNoteDismissalsForTests();
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    localeStore.current = undefined;
  });

  it("every model but the WIN60 HE has a note, in English where the language is English", () => {
    const without = Object.values(keyboardModels).filter((model) => experimentalNote(model) === undefined);
    expect(without).toEqual([WIN60_MODEL]);
    expect(experimentalNote(F75_MODEL)).toBe(
      "F75 support is experimental. Use Check LEDs to verify physical key positions before playing a GIF. Saving effects to F75 memory is not supported.",
    );
    expect(experimentalNote(MAD60_RGB_MODEL)).toBe(`MADLIONS MAD60 HE RGB ${MAD60_ENGLISH}`);
    localeStore.current = "vi";
    expect(experimentalNote(MAD60_MODEL)).toMatch(/^MADLIONS MAD60 HE thường đang được thử nghiệm, chưa kiểm chứng/);
  });

  it("the WIN60 HE shows neither button nor banner", () => {
    show(WIN60_MODEL, true);
    expect(badge()).toBeNull();
    expect(banner()).toBeNull();
  });

  it("without a connection the button opens the note, and Close, Escape or a click outside close it", () => {
    show(HERO68_MODEL, false);
    expect(banner()).toBeNull();
    const button = badge() as HTMLButtonElement;
    expect(button.type).toBe("button");
    expect(button.title).toBe("Experimental");
    expect(button.textContent).toBe("Experimental");
    expect(button.querySelector("svg")?.getAttribute("aria-hidden")).toBe("true");

    fireEvent.click(button);
    expect(screen.getByTestId("experimental-note").textContent).toContain(experimentalNote(HERO68_MODEL));
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(screen.queryByTestId("experimental-note")).toBeNull();

    fireEvent.click(button);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByTestId("experimental-note")).toBeNull();

    fireEvent.click(button);
    fireEvent.pointerDown(document.body);
    expect(screen.queryByTestId("experimental-note")).toBeNull();
  });

  it("a dismissal is kept per model and device, and the button still opens the note", () => {
    const first = show(WIN60_SE_MODEL, false);
    expect(banner()).toBeNull();
    first.rerender(<ExperimentalBadge keyboard={WIN60_SE_MODEL} connected />);
    expect(banner()?.getAttribute("role")).toBe("status");
    expect(banner()?.textContent).toContain(experimentalNote(WIN60_SE_MODEL));
    fireEvent.click(screen.getByRole("button", { name: "Collapse warning" }));
    expect(banner()).toBeNull();
    expect(localStorage.getItem("qzv:corvessa:experimental:v1:win60-se:38A6:291A")).toBe("1");
    fireEvent.click(badge() as HTMLElement);
    expect(screen.getByTestId("experimental-note").textContent).toContain(experimentalNote(WIN60_SE_MODEL));
    cleanup();

    // A later connection of the same board: no banner. Another model still shows its own.
    show(WIN60_SE_MODEL, true);
    expect(banner()).toBeNull();
    cleanup();
    show(HERO68_MODEL, true);
    expect(banner()).not.toBeNull();
  });

  it("the boards that share a model id are put away separately", () => {
    for (const [dismissed, other] of [
      [MAD60_MODEL, MAD60_RGB_MODEL],
      [NEWSTAR_MODEL, NEWSTAR_3256_MODEL],
    ] as const) {
      expect(dismissed.id).toBe(other.id);
      show(dismissed, true);
      fireEvent.click(screen.getByRole("button", { name: "Collapse warning" }));
      cleanup();
      show(other, true);
      expect(banner()).not.toBeNull();
      cleanup();
    }
  });

  it("a disconnection leaves the banner up", () => {
    const view = show(F75_MODEL, true);
    view.rerender(<ExperimentalBadge keyboard={F75_MODEL} connected={false} />);
    expect(banner()).not.toBeNull();
  });

  it("storage that cannot be read or written never fails the badge, and the dismissal still holds", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("denied");
    });
    show(F75_MODEL, true);
    expect(banner()).not.toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Collapse warning" }));
    expect(banner()).toBeNull();
    cleanup();
    show(F75_MODEL, true);
    expect(banner()).toBeNull();
  });

  it("a dismissal stored earlier is honoured", () => {
    localStorage.setItem(`qzv:corvessa:experimental:v1:hero68-he:${HERO68_MODEL.deviceId}`, "1");
    show(HERO68_MODEL, true);
    expect(banner()).toBeNull();
    expect(badge()).not.toBeNull();
  });
});
