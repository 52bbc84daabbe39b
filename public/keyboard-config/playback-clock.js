// The playback clock: a tick every 50 ms on a thread of its own, since the page's timers slow to
// about one a second while the window is hidden in the notification area and the keyboard must
// keep receiving frames. It ticks from its start; "stop" ends it.
"use strict";

const TICK_MS = 50;

const timer = setInterval(() => self.postMessage("tick"), TICK_MS);

self.onmessage = (event) => {
  if (event.data !== "stop") return;
  clearInterval(timer);
  self.close();
};
