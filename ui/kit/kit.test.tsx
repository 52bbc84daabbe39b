import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { createRef, type ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { localeStore } from "../i18n";
import { Button, buttonVariants } from "./button";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  DialogTrigger,
  dialogFocusRing,
} from "./dialog";
import { Input } from "./input";
import { mergeClassNames } from "./mergeClassNames";
import { darkPalette } from "./palette";
import { Select } from "./select";
import { Slider, formatPercent, sliderClassName } from "./slider";
import { adoptPageStyleNonce } from "./styleNonce";
import { Toaster, toast } from "./toast";
import { afterPaint } from "./afterPaint";
import { nextTask } from "./nextTask";
import { trackAnimationFrames } from "../testing/animationFrames";

afterEach(() => {
  cleanup();
  localeStore.current = undefined;
});

const classesOf = (element: Element) => element.className.split(" ");

describe("mergeClassNames", () => {
  it.each([
    [["text-sm", "text-control"], "text-control"],
    [["text-control", "text-sm"], "text-sm"],
    [["text-control", "text-primary"], "text-control text-primary"],
    [["text-card-title", "text-lg"], "text-lg"],
    [["text-control", "text-xs/6"], "text-xs/6"],
    [["px-4 py-2", "px-3"], "py-2 px-3"],
    [["a", ["b", { c: true, d: false }], undefined, null, false, ""], "a b c"],
  ])("%j -> %s", (values, expected) => {
    expect(mergeClassNames(...values)).toBe(expected);
  });
});

describe("Button", () => {
  it.each([
    [{}, ["bg-primary", "text-primary-foreground", "h-10", "px-4", "py-2", "text-sm"]],
    [{ variant: "destructive", size: "sm" }, ["bg-destructive", "hover:bg-destructive-hover", "h-9", "px-3"]],
    [{ variant: "outline", size: "lg" }, ["border", "border-input", "bg-background", "h-11", "px-6"]],
    [{ variant: "secondary", size: "icon" }, ["bg-secondary", "hover:bg-secondary/80", "h-10", "w-10"]],
    [{ variant: "ghost", textSize: "compact" }, ["hover:bg-accent", "text-control"]],
    [{ variant: "link" }, ["text-primary", "underline-offset-4", "hover:underline"]],
  ] as const)("%j", (props, expected) => {
    render(<Button {...props}>Go</Button>);
    const classes = classesOf(screen.getByRole("button", { name: "Go" }));
    expect(classes).toEqual(expect.arrayContaining([...expected, "focus-visible:ring-2", "disabled:opacity-50"]));
  });

  it("lets a later class win and keeps only one font size", () => {
    render(
      <Button variant="outline" className="px-2">
        x
      </Button>,
    );
    const rendered = classesOf(screen.getByRole("button", { name: "x" }));
    expect(rendered).toContain("px-2");
    expect(rendered).not.toContain("px-4");
    const classes = buttonVariants({ variant: "outline", textSize: "compact", className: "px-2" }).split(" ");
    expect(classes).toContain("px-2");
    expect(classes).not.toContain("px-4");
    expect(classes).toContain("text-control");
    expect(classes).not.toContain("text-sm");
  });

  it("puts its classes and properties on its child with asChild, and passes its reference on", () => {
    const ref = createRef<HTMLButtonElement>();
    render(
      <>
        <Button asChild variant="link" title="help">
          <a href="https://example.test/">Help</a>
        </Button>
        <Button ref={ref}>Plain</Button>
      </>,
    );
    const link = screen.getByRole("link", { name: "Help" });
    expect(classesOf(link)).toEqual(expect.arrayContaining(["text-primary", "h-10"]));
    expect(link.getAttribute("title")).toBe("help");
    expect(screen.queryByRole("button", { name: "Help" })).toBeNull();
    expect(ref.current).toBe(screen.getByRole("button", { name: "Plain" }));
    expect(Button.displayName).toBe("Button");
  });
});

function SampleDialog() {
  return (
    <Dialog>
      <DialogTrigger>Open</DialogTrigger>
      <DialogContent className={`max-w-sm ${dialogFocusRing}`} overlayClassName="backdrop-blur" style={darkPalette}>
        <DialogHeader>
          <DialogTitle>Cài đặt</DialogTitle>
          <DialogDescription>Corvessa</DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button>OK</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

describe("Dialog", () => {
  it("opens with its title and closes through the close button", () => {
    render(<SampleDialog />);
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Open" }));

    const dialog = screen.getByRole("dialog", { name: "Cài đặt" });
    expect(classesOf(dialog)).toEqual(
      expect.arrayContaining(["max-w-sm", "bg-background", "p-6", "[&_button:focus-visible]:outline-ring!"]),
    );
    expect(classesOf(dialog)).not.toContain("max-w-lg");
    expect(dialog.style.getPropertyValue("--color-background")).toBe("#111113");
    expect(classesOf(screen.getByText("Cài đặt"))).toContain("text-card-title");
    expect(document.querySelector(".bg-black\\/60.backdrop-blur")).not.toBeNull();

    const close = screen.getByRole("button", { name: "Đóng" });
    expect(close.getAttribute("title")).toBe("Đóng");
    fireEvent.click(close);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("gives the scroll lock's style element the page's style nonce", () => {
    const pageStyle = document.createElement("style");
    pageStyle.setAttribute("nonce", "page-nonce");
    document.head.append(pageStyle);
    try {
      adoptPageStyleNonce(document);
      render(<SampleDialog />);
      const before = new Set(document.head.querySelectorAll("style"));
      fireEvent.click(screen.getByRole("button", { name: "Open" }));
      const added = [...document.head.querySelectorAll("style")].filter((style) => !before.has(style));
      expect(added.length).toBeGreaterThan(0);
      expect(added.map((style) => style.getAttribute("nonce"))).toEqual(added.map(() => "page-nonce"));
    } finally {
      pageStyle.remove();
    }
  });

  it("names its close button in the current language", () => {
    localeStore.current = "en";
    render(<SampleDialog />);
    fireEvent.click(screen.getByRole("button", { name: "Open" }));
    const close = screen.getByRole("button", { name: "Close" });
    expect(close.getAttribute("title")).toBe("Close");
    expect(close.querySelector("svg")?.getAttribute("aria-hidden")).toBe("true");
  });
});

// A dialog whose content is given, opened from its trigger.
function DialogWith({ children }: { children: ReactNode }) {
  return (
    <Dialog>
      <DialogTrigger>Open</DialogTrigger>
      <DialogContent showClose={false}>
        <DialogTitle>Tên</DialogTitle>
        <DialogDescription>Corvessa</DialogDescription>
        {children}
      </DialogContent>
    </Dialog>
  );
}

const nextFrame = () => act(() => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));

describe("a dialog's first focus", () => {
  // Which element takes focus when the dialog opens: its role and name.
  const cases: [string, ReactNode, string, string | undefined][] = [
    [
      "a field first: the field, its text selected",
      <><input aria-label="Tên GIF" defaultValue="spin" /><Button>Lưu</Button></>,
      "textbox",
      "Tên GIF",
    ],
    ["a link before a button: the button", <><a href="#help">Trợ giúp</a><Button>Lưu</Button></>, "button", "Lưu"],
    [
      "disabled, hidden and untabbable controls are passed over",
      <>
        <Button disabled>Hủy</Button>
        <input type="hidden" name="kind" />
        <Button hidden>Ẩn</Button>
        <div tabIndex={-1}>Khung</div>
        <Button>Lưu</Button>
      </>,
      "button",
      "Lưu",
    ],
    ["no control at all: the panel itself", <p>Chỉ có chữ</p>, "dialog", undefined],
  ];

  it.each(cases)("%s, once the frame that shows the dialog is painted", async (_, content, role, name) => {
    render(<DialogWith>{content}</DialogWith>);
    const opener = screen.getByRole("button", { name: "Open" });
    opener.focus();
    fireEvent.click(opener);
    // Focusing makes the engine restyle and lay out the page inside the task that opened the
    // dialog; it waits for the frame instead, and keys pressed until then reach no control.
    expect(document.activeElement).toBe(document.body);

    await nextFrame();
    const target = screen.getByRole(role, name === undefined ? {} : { name });
    expect(document.activeElement).toBe(target);
    if (target instanceof HTMLInputElement) expect([target.selectionStart, target.selectionEnd]).toEqual([0, 4]);
  });

  it("leaves focus where the user put it inside the dialog before the frame", async () => {
    render(<DialogWith><Button>Hủy</Button><Button>Lưu</Button></DialogWith>);
    fireEvent.click(screen.getByRole("button", { name: "Open" }));
    screen.getByRole("button", { name: "Lưu" }).focus();
    await nextFrame();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Lưu" }));
  });
});

describe("afterPaint", () => {
  // The stubs first: each gives back what it replaced, which was already the fake timers' own
  // requestAnimationFrame; the real one is back once the fake timers go. The other way round the
  // later tests of this file ran with a frame callback that never came.
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  // Message tasks of the test's own making: each runs when the test lets the queue go on.
  function queuedTasks() {
    const queue: (() => void)[] = [];
    class ManualChannel {
      readonly port1 = { onmessage: null as null | (() => void), close: () => void (this.port1.onmessage = null) };
      readonly port2 = { postMessage: () => void queue.push(() => this.port1.onmessage?.()) };
    }
    vi.stubGlobal("MessageChannel", ManualChannel);
    return { runQueued: () => queue.splice(0).forEach((task) => task()) };
  }

  it.each([
    ["after the next frame, in a task of its own, and only then", true, [0, 0, 1, 1]],
    ["after 100 ms in a window that paints no frames (hidden in the tray)", false, [0, 0, 0, 1]],
  ])("runs once: %s", (_, framesCome, runsAt) => {
    vi.useFakeTimers();
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
    const { runQueued } = queuedTasks();
    const run = vi.fn();
    afterPaint(run);
    const seen = [run.mock.calls.length];
    if (framesCome) frames.splice(0).forEach((callback) => callback(0));
    seen.push(run.mock.calls.length);
    runQueued();
    vi.advanceTimersByTime(1);
    seen.push(run.mock.calls.length);
    vi.advanceTimersByTime(200);
    runQueued();
    seen.push(run.mock.calls.length);
    expect(seen).toEqual(runsAt);
  });
});

describe("nextTask", () => {
  it("runs after the task that asked, unless cancelled first", async () => {
    const ran: string[] = [];
    nextTask(() => ran.push("kept"));
    const cancel = nextTask(() => ran.push("cancelled"));
    cancel();
    expect(ran).toEqual([]);
    // A task asked for after both: by the time it runs, the cancelled one would have.
    await new Promise<void>((resolve) => nextTask(resolve));
    expect(ran).toEqual(["kept"]);
  });
});

describe("form controls", () => {
  it("formats percentages rounded to whole numbers", () => {
    expect([99.5, 12.4, 0, 250].map(formatPercent)).toEqual(["100%", "12%", "0%", "250%"]);
  });

  it("shows a slider's formatted value and reports numbers in steps of 1", () => {
    const onChange = vi.fn();
    render(<Slider label="Độ sáng" value={40} min={0} max={100} format={formatPercent} onChange={onChange} />);
    const input = screen.getByRole("slider");
    expect(input.getAttribute("step")).toBe("1");
    expect(input.className).toBe(sliderClassName);
    expect(screen.getByText("40%").tagName).toBe("OUTPUT");
    expect(input.closest("label")?.textContent).toBe("Độ sáng40%");
    fireEvent.change(input, { target: { value: "41" } });
    expect(onChange).toHaveBeenCalledWith(41);
  });

  it("draws inputs and selects as form controls whose classes give way to the caller's", () => {
    render(
      <>
        <Input aria-label="Tên GIF" className="h-9" />
        <Select aria-label="Lấy màu" className="text-sm" defaultValue="point">
          <option value="median">Màu nền ô phím</option>
          <option value="point">Điểm giữa LED</option>
        </Select>
      </>,
    );
    const input = screen.getByRole("textbox", { name: "Tên GIF" });
    expect(classesOf(input)).toEqual(["form-control", "flex", "h-9"]);
    expect(Input.displayName).toBe("Input");

    const select = screen.getByRole("combobox", { name: "Lấy màu" }) as HTMLSelectElement;
    expect(select.value).toBe("point");
    expect(classesOf(select)).toEqual(
      expect.arrayContaining(["form-control", "h-9", "appearance-none", "pr-9", "text-sm"]),
    );
    expect(classesOf(select)).not.toContain("text-control");
    expect(select.parentElement?.querySelector("svg")?.getAttribute("aria-hidden")).toBe("true");
  });
});

describe("palette and toasts", () => {
  it("replaces thirty colours and keeps the primary foreground, ring and destructive hover", () => {
    const colours = Object.keys(darkPalette).filter((name) => name.startsWith("--color-"));
    expect(colours).toHaveLength(30);
    expect(darkPalette.colorScheme).toBe("dark");
    expect(darkPalette["--color-primary-hover"]).toBe("#3b82f6");
    const kept = ["--color-primary-foreground", "--color-ring", "--color-destructive-hover", "--color-primary-active"];
    expect(colours.filter((name) => kept.includes(name))).toEqual([]);
  });

  it("shows success, error and information toasts, the last with an action", async () => {
    const frames = trackAnimationFrames();
    render(<Toaster />);
    const onClick = vi.fn();
    act(() => {
      toast.success("Đã nhập cấu hình LED.");
      toast.error("Không tải được GIF.");
      toast.information("Có phiên bản mới 0.2.0", {
        id: "corvessa-update",
        duration: 12000,
        action: { label: "Xem cập nhật", onClick },
      });
    });
    expect(await screen.findByText("Đã nhập cấu hình LED.")).toBeTruthy();
    const error = await screen.findByText("Không tải được GIF.");
    expect(error.closest("[data-sonner-toast]")?.getAttribute("data-rich-colors")).toBe("true");
    expect(error.closest("[data-sonner-toaster]")?.getAttribute("data-sonner-theme")).toBe("dark");
    fireEvent.click(await screen.findByRole("button", { name: "Xem cập nhật" }));
    expect(onClick).toHaveBeenCalledOnce();
    // The action closes its toast: the toaster removes it on a timer of its own, then tells its
    // listeners and marks it gone in animation frames, all of which must have run before the page
    // goes.
    await waitFor(() => expect(screen.queryByText("Có phiên bản mới 0.2.0")).toBeNull(), { timeout: 5000 });
    await act(() => frames.settled());
  });
});
