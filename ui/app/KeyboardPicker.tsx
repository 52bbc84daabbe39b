import { Check, ChevronDown, Keyboard } from "lucide-react";
import { useCallback, useEffect, useId, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { localizeText, translate } from "../i18n";
import type { KeyboardModel } from "../keyboards/models";
import { mergeClassNames } from "../kit";
import { modelKey } from "./keyboardChoice";
import { INITIAL_POPUP_BOX, popupPlacement, type PopupBox } from "./popupPlacement";
import { EMPTY_TYPE_AHEAD, typeAhead, type TypeAhead } from "./typeAhead";

export interface KeyboardPickerProps {
  keyboard: KeyboardModel;
  keyboards: readonly KeyboardModel[];
  disabled: boolean;
  onChange: (model: KeyboardModel) => void;
}

// A combobox over the keyboard models: a popup list attached to the body, arrow keys, Home and
// End, and type-ahead on the models' names.
export function KeyboardPicker({ keyboard, keyboards, disabled, onChange }: KeyboardPickerProps) {
  const currentKey = modelKey(keyboard);
  const currentIndex = Math.max(
    keyboards.findIndex((model) => modelKey(model) === currentKey),
    0,
  );
  const [open, setOpen] = useState(false);
  const [highlighted, setHighlighted] = useState(currentIndex);
  const [box, setBox] = useState<PopupBox>(INITIAL_POPUP_BOX);
  const search = useRef<TypeAhead>(EMPTY_TYPE_AHEAD);
  const trigger = useRef<HTMLButtonElement>(null);
  const popup = useRef<HTMLDivElement>(null);
  const listId = useId();
  const optionId = (index: number) => `${listId}-option-${index}`;
  const shown = open && !disabled && keyboards.length > 0;
  const last = keyboards.length - 1;

  const openAt = (index: number) => {
    if (disabled || keyboards.length === 0) return;
    setHighlighted(Math.max(index, 0));
    search.current = EMPTY_TYPE_AHEAD;
    setOpen(true);
  };
  const close = useCallback(() => setOpen(false), []);

  const choose = (model: KeyboardModel) => {
    if (disabled) return;
    onChange(model);
    setOpen(false);
    trigger.current?.focus();
  };

  // Becoming disabled (connected, busy, updating) closes the list for good, not just hides it.
  useEffect(() => {
    if (disabled) setOpen(false);
  }, [disabled]);

  useLayoutEffect(() => {
    const rect = shown ? trigger.current?.getBoundingClientRect() : undefined;
    if (rect) setBox(popupPlacement(rect, window.innerWidth, window.innerHeight));
  }, [shown]);

  useEffect(() => {
    if (!shown) return;
    const inside = (target: EventTarget | null, element: HTMLElement | null) =>
      target instanceof Node && element !== null && element.contains(target);
    const onPointerDown = (event: PointerEvent) => {
      if (!inside(event.target, trigger.current) && !inside(event.target, popup.current)) close();
    };
    const onScroll = (event: Event) => {
      if (!inside(event.target, popup.current)) close();
    };
    document.addEventListener("pointerdown", onPointerDown, true);
    document.addEventListener("scroll", onScroll, true);
    window.addEventListener("resize", close);
    window.addEventListener("blur", close);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown, true);
      document.removeEventListener("scroll", onScroll, true);
      window.removeEventListener("resize", close);
      window.removeEventListener("blur", close);
    };
  }, [shown, close]);

  useEffect(() => {
    if (shown) document.getElementById(optionId(highlighted))?.scrollIntoView?.({ block: "nearest" });
    // optionId only depends on listId, which never changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [shown, highlighted]);

  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    const { key } = event;
    if (key === "ArrowDown" || key === "ArrowUp" || key === "Home" || key === "End") {
      event.preventDefault();
      if (shown) {
        const target =
          key === "Home" ? 0 : key === "End" ? last : Math.min(Math.max(highlighted + (key === "ArrowDown" ? 1 : -1), 0), last);
        setHighlighted(target);
      } else {
        openAt(key === "Home" ? 0 : key === "End" ? last : currentIndex);
      }
      return;
    }
    if (key === "Enter" || key === " ") {
      event.preventDefault();
      const model = keyboards[highlighted];
      if (shown && model) choose(model);
      else openAt(currentIndex);
      return;
    }
    if (key === "Escape") {
      if (!shown) return;
      event.preventDefault();
      event.stopPropagation();
      event.nativeEvent.stopImmediatePropagation();
      close();
      return;
    }
    if (key === "Tab") {
      close();
      return;
    }
    if (key.length !== 1 || event.ctrlKey || event.metaKey || event.altKey) return;
    const names = keyboards.map((model) => localizeText(model.name).toLowerCase());
    const found = typeAhead(search.current, key, performance.now(), names);
    search.current = found.search;
    if (found.index < 0) return;
    event.preventDefault();
    if (shown) {
      setHighlighted(found.index);
    } else {
      openAt(found.index);
      // Opening clears the search; the key that opened the list still counts as its first letter.
      search.current = found.search;
    }
  };

  const name = localizeText(keyboard.name);
  return (
    <>
      <button
        ref={trigger}
        type="button"
        role="combobox"
        data-testid="preview-keyboard"
        data-value={currentKey}
        aria-label={translate("Bàn phím xem trước")}
        aria-haspopup="listbox"
        aria-expanded={shown}
        aria-controls={listId}
        aria-activedescendant={shown ? optionId(highlighted) : undefined}
        title={name}
        disabled={disabled}
        onClick={() => (shown ? close() : openAt(currentIndex))}
        onKeyDown={onKeyDown}
        onBlur={close}
        className="inline-flex h-9 w-60 items-center gap-2 rounded-md border border-input bg-background px-3 text-left text-control ring-offset-background transition-colors hover:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-2 disabled:pointer-events-none disabled:opacity-50 max-[539px]:w-36"
      >
        <Keyboard className="size-4 shrink-0 text-muted-foreground" aria-hidden="true" />
        <span className="min-w-0 flex-1 truncate">{name}</span>
        <ChevronDown
          className={mergeClassNames("size-4 shrink-0 text-muted-foreground transition-transform", shown && "rotate-180")}
          aria-hidden="true"
        />
      </button>
      {shown &&
        createPortal(
          <div
            ref={popup}
            data-testid="preview-keyboard-popup"
            className="fixed z-[1000] flex flex-col overflow-hidden rounded-lg border bg-popover text-popover-foreground shadow-lg"
            style={{ top: box.top, left: box.left, width: box.width, maxHeight: box.maxHeight }}
            // The focus stays on the trigger, which carries the keyboard handling.
            onPointerDown={(event) => event.preventDefault()}
            onMouseDown={(event) => event.preventDefault()}
          >
            <div className="flex items-center gap-2 border-b px-3 py-2 text-control text-muted-foreground">
              <Keyboard className="size-4" aria-hidden="true" />
              <span className="flex-1">{translate("Bàn phím xem trước")}</span>
              <span className="tabular-nums">{keyboards.length}</span>
            </div>
            <div id={listId} role="listbox" aria-label={translate("Bàn phím xem trước")} className="overflow-y-auto p-1">
              {keyboards.map((model, index) => {
                const key = modelKey(model);
                const selected = key === currentKey;
                return (
                  <div
                    key={key}
                    id={optionId(index)}
                    role="option"
                    aria-selected={selected}
                    data-value={key}
                    onClick={() => choose(model)}
                    onPointerMove={() => setHighlighted(index)}
                    className={mergeClassNames(
                      "flex cursor-pointer items-center gap-3 rounded-md border border-transparent px-2 py-1.5",
                      selected && "bg-primary-soft text-foreground",
                      index === highlighted && "border-border bg-accent",
                    )}
                  >
                    <span className="grid size-8 shrink-0 place-items-center rounded-md border bg-surface">
                      <Keyboard className="size-4" aria-hidden="true" />
                    </span>
                    <span className="min-w-0 flex-1">
                      <span className="block truncate text-control font-medium">{localizeText(model.name)}</span>
                      <span className="block truncate text-xs text-muted-foreground">{localizeText(model.layoutLabel)}</span>
                    </span>
                    {selected && <Check className="size-4 shrink-0 text-primary" aria-hidden="true" />}
                  </div>
                );
              })}
            </div>
          </div>,
          document.body,
        )}
    </>
  );
}
