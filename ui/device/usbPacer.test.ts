import { readFileSync } from "node:fs";
import path from "node:path";
import { runInNewContext } from "node:vm";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createUsbPacer } from "./usbPacer";

const CLOSED = "Đã đóng nhịp gửi USB.";
const WATCHDOG = "Nhịp gửi USB bị gián đoạn. Hãy kết nối lại bàn phím.";
const INVALID = "Khoảng chờ USB không hợp lệ.";

// Stands in for the page's Worker: records what the pacer posts, and answers on request.
class FakeWorker {
  static made: FakeWorker[] = [];
  static refuse = false;
  readonly posted: unknown[] = [];
  terminated = false;
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;

  constructor(
    readonly url: string,
    readonly options: WorkerOptions,
  ) {
    if (FakeWorker.refuse) throw new DOMException("blocked", "SecurityError");
    FakeWorker.made.push(this);
  }
  postMessage(message: unknown) {
    this.posted.push(message);
  }
  terminate() {
    this.terminated = true;
  }
  reply(data: unknown) {
    this.onmessage?.(new MessageEvent("message", { data }));
  }
}

function worker(): FakeWorker {
  const made = FakeWorker.made.at(-1);
  if (!made) throw new Error("no worker was made");
  return made;
}

// Records how each wait settles, so a test can look without awaiting.
function track(promise: Promise<void>) {
  const state: { settled?: "resolved" | string } = {};
  promise.then(
    () => (state.settled = "resolved"),
    (error: Error) => (state.settled = error.message),
  );
  return state;
}

describe("createUsbPacer", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    FakeWorker.made = [];
    FakeWorker.refuse = false;
    vi.stubGlobal("Worker", FakeWorker);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it("starts the worker at once and resolves each wait on the worker's reply", async () => {
    const pacer = createUsbPacer();
    expect(FakeWorker.made).toHaveLength(1);
    expect(worker().url).toBe("/keyboard-config/hid-pacer.js?v=2");
    expect(worker().options).toEqual({ name: "win60he-usb-pacer" });

    const waits = [track(pacer.wait()), track(pacer.wait(5)), track(pacer.wait(2)), track(pacer.wait(1000))];
    expect(worker().posted).toEqual([1, { id: 2, delay: 5 }, 3, { id: 4, delay: 1000 }]);

    worker().reply(3);
    worker().reply(99); // no such wait
    worker().reply("1");
    worker().reply({ id: 1 });
    await vi.advanceTimersByTimeAsync(0);
    expect(waits.map((wait) => wait.settled)).toEqual([undefined, undefined, "resolved", undefined]);

    worker().reply(1);
    worker().reply(2);
    worker().reply(4);
    await vi.advanceTimersByTimeAsync(0);
    expect(waits.map((wait) => wait.settled)).toEqual(["resolved", "resolved", "resolved", "resolved"]);

    // Answered waits leave no watchdog behind.
    await vi.advanceTimersByTimeAsync(5000);
    expect(worker().terminated).toBe(false);
    pacer.wait().catch(() => {});
    expect(worker().posted.at(-1)).toBe(5);
  });

  it.each([[0], [1001], [2.5], [-2], [Number.NaN]])("rejects a wait of %s without posting", async (ms) => {
    const pacer = createUsbPacer();
    await expect(pacer.wait(ms)).rejects.toThrow(INVALID);
    expect(worker().posted).toEqual([]);
    const next = track(pacer.wait());
    expect(worker().posted).toEqual([1]);
    worker().reply(1);
    await vi.advanceTimersByTimeAsync(0);
    expect(next.settled).toBe("resolved");
  });

  it("fails the whole pacer when the worker leaves a wait unanswered for 3000 ms", async () => {
    const pacer = createUsbPacer();
    const first = track(pacer.wait());
    await vi.advanceTimersByTimeAsync(1000);
    const second = track(pacer.wait(20));
    await vi.advanceTimersByTimeAsync(1999);
    expect([first.settled, second.settled]).toEqual([undefined, undefined]);
    await vi.advanceTimersByTimeAsync(1);
    expect([first.settled, second.settled]).toEqual([WATCHDOG, WATCHDOG]);
    expect(worker().terminated).toBe(true);

    worker().reply(2);
    await expect(pacer.wait()).rejects.toThrow(WATCHDOG);
    expect(worker().posted).toEqual([1, { id: 2, delay: 20 }]);
  });

  it("is closed for good", async () => {
    const pacer = createUsbPacer();
    const pending = track(pacer.wait());
    pacer.close();
    await vi.advanceTimersByTimeAsync(0);
    expect(pending.settled).toBe(CLOSED);
    expect(worker().terminated).toBe(true);
    await expect(pacer.wait()).rejects.toThrow(CLOSED);
    pacer.close();
    await expect(pacer.wait(5)).rejects.toThrow(CLOSED);
    await vi.advanceTimersByTimeAsync(5000); // no watchdog of the rejected wait fires later
    expect(worker().posted).toEqual([1]);
  });

  it("fails when the worker reports an error, and keeps the error from the page", async () => {
    const pacer = createUsbPacer();
    const pending = track(pacer.wait());
    const event = new ErrorEvent("error", { cancelable: true });
    worker().onerror?.(event);
    await vi.advanceTimersByTimeAsync(0);
    expect(event.defaultPrevented).toBe(true);
    const text = "Trình duyệt không mở được bộ định thời USB. Hãy tải lại trang rồi kết nối lại.";
    expect(pending.settled).toBe(text);
    expect(worker().terminated).toBe(true);
    await expect(pacer.wait()).rejects.toThrow(text);
  });

  it("fails every wait when the worker cannot be created", async () => {
    FakeWorker.refuse = true;
    const pacer = createUsbPacer();
    await expect(pacer.wait()).rejects.toThrow(
      "Trình duyệt chặn bộ định thời USB. Hãy dùng Chrome hoặc Edge và tải lại trang.",
    );
  });

  it("times waits on the page's timer where there are no workers", async () => {
    vi.stubGlobal("Worker", undefined);
    const pacer = createUsbPacer();
    const wait = track(pacer.wait(7));
    await vi.advanceTimersByTimeAsync(6);
    expect(wait.settled).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(wait.settled).toBe("resolved");
    pacer.close();
    const again = track(pacer.wait());
    await vi.advanceTimersByTimeAsync(2);
    expect(again.settled).toBe("resolved");
  });
});

describe("the pacer worker script", () => {
  const script = readFileSync(path.resolve(__dirname, "../../public/keyboard-config/hid-pacer.js"), "utf8");

  // Runs the script against a fake worker global whose timers are recorded, not run.
  function load() {
    const timers: { delay: number; run: () => void }[] = [];
    const replies: unknown[] = [];
    const self: { onmessage?: (event: { data: unknown }) => void; postMessage: (data: unknown) => void } = {
      postMessage: (data) => replies.push(data),
    };
    runInNewContext(script, {
      self,
      setTimeout: (run: () => void, delay: number) => timers.push({ run, delay }),
    });
    const send = (data: unknown) => self.onmessage?.({ data });
    return { send, timers, replies };
  }

  it("is stored with carriage-return line-feed line ends", () => {
    expect(script).toContain("\r\n");
    expect(script.replaceAll("\r\n", "")).not.toMatch(/[\r\n]/);
  });

  it.each([
    [1, 2, 1],
    [{ id: 3, delay: 5 }, 5, 3],
    [{ id: 4, delay: 1 }, 1, 4],
    [{ id: 5, delay: 1000 }, 1000, 5],
    [{ id: Number.MAX_SAFE_INTEGER, delay: 2 }, 2, Number.MAX_SAFE_INTEGER],
  ])("answers %j after %i ms with the id", (message, delay, id) => {
    const worker = load();
    worker.send(message);
    expect(worker.timers.map((timer) => timer.delay)).toEqual([delay]);
    expect(worker.replies).toEqual([]);
    worker.timers[0]?.run();
    expect(worker.replies).toEqual([id]);
  });

  it.each([
    [0],
    [-1],
    [1.5],
    [2 ** 53],
    ["1"],
    [null],
    [{ delay: 5 }],
    [{ id: 5 }],
    [{ id: 0, delay: 5 }],
    [{ id: -5, delay: 5 }],
    [{ id: 1.5, delay: 5 }],
    [{ id: 5, delay: 0 }],
    [{ id: 5, delay: 1001 }],
    [{ id: 5, delay: 2.5 }],
    [{ id: 5, delay: "5" }],
  ])("ignores %j", (message) => {
    const worker = load();
    worker.send(message);
    expect(worker.timers).toEqual([]);
    expect(worker.replies).toEqual([]);
  });
});
