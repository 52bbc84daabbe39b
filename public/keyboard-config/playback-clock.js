// The playback clock: a tick every 50 ms on a thread of its own, since the page's timers slow to
// about one a second while the window is hidden in the notification area and the keyboard must
// keep receiving frames. It ticks from its start; "stop" ends it.
//
// Each tick is aimed at start + n x 50 ms, so lateness never adds up (an interval timer re-armed
// from its late firings drifts), and a firing late by more than a tick (a busy or stalled
// thread) posts one tick and aims at the next slot instead of posting the missed ones in a burst.
"use strict";

const TICK_MS = 50;

const start = performance.now();
let slot = 0;
let timer;

function arm() {
  const now = performance.now();
  slot = Math.max(slot + 1, Math.floor((now - start) / TICK_MS) + 1);
  timer = setTimeout(fire, start + slot * TICK_MS - now);
}

function fire() {
  self.postMessage("tick");
  arm();
}

arm();

self.onmessage = (event) => {
  if (event.data !== "stop") return;
  clearTimeout(timer);
  self.close();
};
