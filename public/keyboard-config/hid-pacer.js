// Times the USB pacer's waits on a thread of their own: the page's timers slow down while the
// window is hidden, a worker's do not. A request is the wait's id as a bare number (2 ms) or
// {id, delay}; the reply, once the wait has elapsed, is the id. Anything else gets no reply.
"use strict";

self.onmessage = (event) => {
  const message = event.data;
  let id;
  let delay;
  if (typeof message === "number") {
    id = message;
    delay = 2;
  } else if (typeof message === "object" && message !== null) {
    id = message.id;
    delay = message.delay;
  } else {
    return;
  }
  if (!Number.isSafeInteger(id) || id <= 0) return;
  if (!Number.isInteger(delay) || delay < 1 || delay > 1000) return;
  setTimeout(() => self.postMessage(id), delay);
};
