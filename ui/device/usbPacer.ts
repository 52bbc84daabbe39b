// The gaps between the reports of a lighting burst, timed by a worker: the page's own timers
// slow to about one a second while the window is hidden. A worker that stops answering breaks
// the whole pacer, so that the adapter fails its stream instead of stalling.

export const PACER_WORKER_URL = "/keyboard-config/hid-pacer.js?v=2";
export const PACER_WORKER_NAME = "win60he-usb-pacer";

export const PACER_CLOSED = "Đã đóng nhịp gửi USB.";
export const PACER_WORKER_FAILED = "Trình duyệt không mở được bộ định thời USB. Hãy tải lại trang rồi kết nối lại.";
export const PACER_BLOCKED = "Trình duyệt chặn bộ định thời USB. Hãy dùng Chrome hoặc Edge và tải lại trang.";
export const PACER_NOT_READY = "Bộ định thời USB chưa sẵn sàng.";
export const PACER_INVALID_WAIT = "Khoảng chờ USB không hợp lệ.";
export const PACER_INTERRUPTED = "Nhịp gửi USB bị gián đoạn. Hãy kết nối lại bàn phím.";

const DEFAULT_WAIT_MS = 2;
const MAX_WAIT_MS = 1000;
const WATCHDOG_MS = 3000;

export interface UsbPacer {
  wait(ms?: number): Promise<void>;
  close(): void;
}

interface PendingWait {
  resolve: () => void;
  reject: (error: Error) => void;
  watchdog: ReturnType<typeof setTimeout>;
}

// Without workers the main thread's timer is all there is.
function timerPacer(): UsbPacer {
  return {
    wait: (ms = DEFAULT_WAIT_MS) => new Promise<void>((resolve) => setTimeout(resolve, ms)),
    close: () => {},
  };
}

export function createUsbPacer(): UsbPacer {
  if (typeof Worker !== "function") return timerPacer();

  let worker: Worker | null = null;
  let lastId = 0;
  const pending = new Map<number, PendingWait>();
  let failure: Error | null = null;

  // Final: the worker is gone and every wait, pending or later, rejects with the error.
  const failWith = (error: Error) => {
    failure = error;
    worker?.terminate();
    worker = null;
    for (const wait of pending.values()) {
      clearTimeout(wait.watchdog);
      wait.reject(error);
    }
    pending.clear();
  };

  try {
    worker = new Worker(PACER_WORKER_URL, { name: PACER_WORKER_NAME });
    worker.onmessage = (event: MessageEvent) => {
      const id: unknown = event.data;
      if (typeof id !== "number") return;
      const wait = pending.get(id);
      if (!wait) return;
      clearTimeout(wait.watchdog);
      pending.delete(id);
      wait.resolve();
    };
    worker.onerror = (event: ErrorEvent) => {
      event.preventDefault();
      failWith(new Error(PACER_WORKER_FAILED));
    };
  } catch {
    failWith(new Error(PACER_BLOCKED));
  }

  return {
    wait(ms = DEFAULT_WAIT_MS) {
      const current = worker;
      if (failure || !current) return Promise.reject(failure ?? new Error(PACER_NOT_READY));
      if (!Number.isInteger(ms) || ms < 1 || ms > MAX_WAIT_MS) return Promise.reject(new Error(PACER_INVALID_WAIT));
      const id = ++lastId;
      return new Promise<void>((resolve, reject) => {
        const watchdog = setTimeout(() => failWith(new Error(PACER_INTERRUPTED)), WATCHDOG_MS);
        pending.set(id, { resolve, reject, watchdog });
        current.postMessage(ms === DEFAULT_WAIT_MS ? id : { id, delay: ms });
      });
    },
    close() {
      failWith(new Error(PACER_CLOSED));
    },
  };
}
