// The page's animation frame callbacks, counted for the rest of the test that asks: a component
// that works in frames (the toaster dismisses a toast over two of them) is waited for until every
// frame callback has run, so that none is left to touch the page once the test is over.
import { onTestFinished } from "vitest";

export interface AnimationFrames {
  // Resolves once no frame callback is waiting. Await it inside act, so that what the callbacks
  // change is rendered there.
  settled(): Promise<void>;
}

export function trackAnimationFrames(): AnimationFrames {
  const request = globalThis.requestAnimationFrame;
  const cancel = globalThis.cancelAnimationFrame;
  const waiting = new Set<number>();
  globalThis.requestAnimationFrame = (callback) => {
    const handle = request((time) => {
      waiting.delete(handle);
      callback(time);
    });
    waiting.add(handle);
    return handle;
  };
  globalThis.cancelAnimationFrame = (handle) => {
    waiting.delete(handle);
    cancel(handle);
  };
  onTestFinished(() => {
    globalThis.requestAnimationFrame = request;
    globalThis.cancelAnimationFrame = cancel;
  });
  // A frame asked for now runs after the callbacks already waiting; the task after it, after what
  // they set going at once.
  const nextFrame = () => new Promise<void>((resolve) => request(() => setTimeout(resolve, 0)));
  return {
    async settled() {
      while (waiting.size > 0) await nextFrame();
    },
  };
}
