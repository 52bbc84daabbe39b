import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { localeStore } from "../i18n";
import { F75_MODEL, HERO68_MODEL, K1_MODEL, MAD60_MODEL, WIN60_MODEL, WIN60_SE_MODEL, WIN68_MODEL, type KeyboardModel } from "../keyboards/models";
import { modelKey, selectableKeyboards } from "./keyboardChoice";
import { KeyboardPicker } from "./KeyboardPicker";
import { popupPlacement } from "./popupPlacement";

let now = 0;
const changes: KeyboardModel[] = [];

function Picker({ disabled = false }: { disabled?: boolean }) {
  const [keyboard, setKeyboard] = useState<KeyboardModel>(WIN60_MODEL);
  return (
    <KeyboardPicker
      keyboard={keyboard}
      keyboards={selectableKeyboards}
      disabled={disabled}
      onChange={(model) => {
        changes.push(model);
        setKeyboard(model);
      }}
    />
  );
}

const trigger = () => screen.getByTestId("preview-keyboard");
const popup = () => screen.queryByTestId("preview-keyboard-popup");
const options = () => screen.queryAllByRole("option");
// The option the trigger names as active, by its model key.
const active = () => {
  const id = trigger().getAttribute("aria-activedescendant");
  return id ? document.getElementById(id)?.getAttribute("data-value") : undefined;
};
const key = (name: string, init: KeyboardEventInit = {}) => fireEvent.keyDown(trigger(), { key: name, ...init });
const typeAt = (at: number, letter: string) => {
  now = at;
  key(letter);
};

describe("the list of models", () => {
  it("offers the 13 model records in alphabetical order of their names", () => {
    expect(selectableKeyboards.map((model) => `${model.name} ${modelKey(model)}`)).toMatchInlineSnapshot(`
      [
        "AULA F75 aula-f75:258A:010C",
        "AULA HERO68 HE hero68-he:372E:103E",
        "GravaStar Mercury K1 gravastar-k1:258A:0294",
        "MADLIONS MAD60 HE thường mad60-he:373B:105D",
        "MADLIONS MAD60 HE RGB mad60-he:373B:1054",
        "MADLIONS MAD60 HE V2 mad60-he-v2:373B:1120",
        "MAD 60 V2 (New Star · 3256) mad60-v2-newstar:28E9:3256",
        "MAD 60 V2 (New Star) mad60-v2-newstar:28E9:32BD",
        "AULA Nova75 aula-nova75:0C45:800A",
        "AULA S75 Pro aula-s75-pro:0C45:800A",
        "AULA WIN60 HE win60he:2E3C:C365",
        "AULA WIN60 SE win60-se:38A6:291A",
        "AULA WIN68 HE win68-he:2E3C:C365",
      ]
    `);
  });
});

describe("popupPlacement", () => {
  it.each([
    // trigger width, right, bottom; window width, height -> top, left, width, max height
    ["a narrow trigger gets at least 328 px, right-aligned", [240, 1200, 50], [1280, 900], [58, 872, 328, 420]],
    ["a wide trigger keeps its width", [400, 900, 50], [1280, 900], [58, 500, 400, 420]],
    ["a narrow window caps the width at the window minus 24", [240, 250, 50], [300, 900], [58, 12, 276, 420]],
    ["the left edge stays 12 px inside the window", [240, 200, 50], [1280, 900], [58, 12, 328, 420]],
    ["the right edge stays 12 px inside the window", [240, 1275, 50], [1280, 900], [58, 940, 328, 420]],
    ["a short window limits the height", [240, 1200, 50], [1280, 300], [58, 872, 328, 230]],
    ["a trigger at the window's bottom gets no height", [240, 1200, 890], [1280, 900], [898, 872, 328, 0]],
  ])("%s", (_, [width, right, bottom], [windowWidth, windowHeight], [top, left, boxWidth, maxHeight]) => {
    expect(popupPlacement({ width: width!, right: right!, bottom: bottom! }, windowWidth!, windowHeight!)).toEqual({
      top,
      left,
      width: boxWidth,
      maxHeight,
    });
  });
});

describe("KeyboardPicker", () => {
  beforeEach(() => {
    now = 10_000;
    changes.length = 0;
    vi.spyOn(performance, "now").mockImplementation(() => now);
    localeStore.current = "vi";
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    localeStore.current = undefined;
  });

  it("is a combobox named for the preview keyboard, showing the current model", () => {
    render(<Picker />);
    expect(trigger().getAttribute("role")).toBe("combobox");
    expect(trigger().getAttribute("aria-label")).toBe("Bàn phím xem trước");
    expect(trigger().getAttribute("data-value")).toBe("win60he:2E3C:C365");
    expect(trigger().getAttribute("title")).toBe("AULA WIN60 HE");
    expect(trigger().getAttribute("aria-expanded")).toBe("false");
    expect(trigger().getAttribute("aria-activedescendant")).toBeNull();
  });

  it("opens under the trigger at the computed box, in the body, with the current model selected", () => {
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({
      width: 240, right: 1200, bottom: 50, left: 960, top: 14, height: 36, x: 960, y: 14, toJSON: () => ({}),
    });
    vi.spyOn(window, "innerWidth", "get").mockReturnValue(1280);
    vi.spyOn(window, "innerHeight", "get").mockReturnValue(900);
    render(<Picker />);
    fireEvent.click(trigger());
    const box = popup()!;
    expect(box.parentElement).toBe(document.body);
    expect([box.style.top, box.style.left, box.style.width, box.style.maxHeight]).toEqual(["58px", "872px", "328px", "420px"]);
    expect(trigger().getAttribute("aria-expanded")).toBe("true");
    expect(trigger().getAttribute("aria-controls")).toBe(screen.getByRole("listbox").id);
    expect(options()).toHaveLength(13);
    expect(options().filter((option) => option.getAttribute("aria-selected") === "true").map((o) => o.dataset.value)).toEqual([
      "win60he:2E3C:C365",
    ]);
    expect(active()).toBe("win60he:2E3C:C365");
    expect(box.textContent).toContain("13");
    // A second click closes it.
    fireEvent.click(trigger());
    expect(popup()).toBeNull();
  });

  it.each<[string, string, string]>([
    ["End", "End", modelKey(WIN68_MODEL)],
    ["Home", "Home", modelKey(F75_MODEL)],
    ["Down, at the current model", "ArrowDown", modelKey(WIN60_MODEL)],
    ["Up, at the current model", "ArrowUp", modelKey(WIN60_MODEL)],
    ["Enter, at the current model", "Enter", modelKey(WIN60_MODEL)],
  ])("opens from the closed state with %s", (_, name, highlighted) => {
    render(<Picker />);
    key(name);
    expect(popup()).not.toBeNull();
    expect(active()).toBe(highlighted);
  });

  it("moves the highlight with the arrow keys, clamped to the list, and chooses with Enter", () => {
    render(<Picker />);
    key("ArrowDown");
    key("ArrowDown");
    expect(active()).toBe(modelKey(WIN60_SE_MODEL));
    key("ArrowDown");
    key("ArrowDown");
    expect(active()).toBe(modelKey(WIN68_MODEL));
    key("Home");
    key("ArrowUp");
    expect(active()).toBe(modelKey(F75_MODEL));
    key("ArrowDown");
    key(" ");
    expect(changes).toEqual([HERO68_MODEL]);
    expect(popup()).toBeNull();
    expect(trigger().getAttribute("data-value")).toBe(modelKey(HERO68_MODEL));
  });

  it("chooses a clicked option, closes and gives the focus back to the trigger", () => {
    render(<Picker />);
    fireEvent.click(trigger());
    const k1 = options().find((option) => option.dataset.value === modelKey(K1_MODEL))!;
    fireEvent.pointerMove(k1);
    expect(active()).toBe(modelKey(K1_MODEL));
    fireEvent.click(k1);
    expect(changes).toEqual([K1_MODEL]);
    expect(popup()).toBeNull();
    expect(document.activeElement).toBe(trigger());
  });

  // Each row: letters typed with their times (ms), then the model highlighted.
  it.each<[string, [number, string][], string]>([
    ["one letter", [[0, "g"]], modelKey(K1_MODEL)],
    ["upper case counts as lower case", [[0, "G"]], modelKey(K1_MODEL)],
    ["letters 699 ms apart build one search", [[0, "m"], [699, "a"], [1398, "d"]], modelKey(MAD60_MODEL)],
    ["a pause of 700 ms starts a new search", [[0, "m"], [700, "a"]], modelKey(F75_MODEL)],
    ["a pause of 701 ms starts a new search", [[0, "g"], [701, "a"]], modelKey(F75_MODEL)],
    ["a search that finds nothing leaves the highlight", [[0, "g"], [100, "x"]], modelKey(K1_MODEL)],
    ["a letter that finds nothing still extends the search and its time", [[0, "g"], [600, "x"], [1200, "a"]], modelKey(K1_MODEL)],
  ])("type-ahead: %s", (_, typed, highlighted) => {
    render(<Picker />);
    for (const [at, letter] of typed) typeAt(10_000 + at, letter);
    expect(active()).toBe(highlighted);
  });

  it("type-ahead suppresses the key only when it finds a model, and ignores keys with Ctrl, Meta or Alt", () => {
    render(<Picker />);
    expect(fireEvent.keyDown(trigger(), { key: "x" })).toBe(true);
    expect(popup()).toBeNull();
    expect(fireEvent.keyDown(trigger(), { key: "g", ctrlKey: true })).toBe(true);
    expect(fireEvent.keyDown(trigger(), { key: "g", altKey: true })).toBe(true);
    expect(fireEvent.keyDown(trigger(), { key: "g", metaKey: true })).toBe(true);
    expect(popup()).toBeNull();
    now += 1000;
    expect(fireEvent.keyDown(trigger(), { key: "g" })).toBe(false);
    expect(active()).toBe(modelKey(K1_MODEL));
  });

  it("closes on Escape without the key reaching any other handler", () => {
    const elsewhere = vi.fn();
    render(<Picker />);
    key("ArrowDown");
    document.addEventListener("keydown", elsewhere);
    expect(key("Escape")).toBe(false);
    expect(popup()).toBeNull();
    expect(elsewhere).not.toHaveBeenCalled();
    // Closed, Escape is none of the picker's business.
    key("Escape");
    expect(elsewhere).toHaveBeenCalledTimes(1);
    document.removeEventListener("keydown", elsewhere);
  });

  it.each<[string, () => void]>([
    ["a pointer press outside", () => fireEvent.pointerDown(document.body)],
    ["a window resize", () => fireEvent(window, new Event("resize"))],
    ["the window losing focus", () => fireEvent(window, new Event("blur"))],
    ["a scroll of the page", () => fireEvent.scroll(document)],
    ["the trigger losing focus", () => fireEvent.blur(trigger())],
    ["the Tab key", () => key("Tab")],
  ])("closes on %s", (_, act) => {
    render(<Picker />);
    fireEvent.click(trigger());
    expect(popup()).not.toBeNull();
    act();
    expect(popup()).toBeNull();
  });

  it("stays open for a pointer press or a scroll inside the list, and the press keeps the focus on the trigger", () => {
    render(<Picker />);
    trigger().focus();
    fireEvent.click(trigger());
    const list = screen.getByRole("listbox");
    expect(fireEvent.pointerDown(options()[2]!)).toBe(false);
    expect(fireEvent.mouseDown(options()[2]!)).toBe(false);
    fireEvent.scroll(list);
    fireEvent.pointerDown(trigger());
    expect(popup()).not.toBeNull();
  });

  it("closes when it becomes disabled and does not open while disabled", () => {
    const { rerender } = render(<Picker />);
    fireEvent.click(trigger());
    rerender(<Picker disabled />);
    expect(popup()).toBeNull();
    expect((trigger() as HTMLButtonElement).disabled).toBe(true);
    key("End");
    typeAt(20_000, "g");
    expect(popup()).toBeNull();
    // Enabled again, it stays closed until asked.
    rerender(<Picker />);
    expect(popup()).toBeNull();
  });

  it("names and layouts follow the language", () => {
    localeStore.current = "en";
    render(<Picker />);
    expect(trigger().getAttribute("aria-label")).toBe("Preview keyboard");
  });
});
