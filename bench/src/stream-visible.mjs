// Every family's simulated keyboard in turn, streaming a GIF from the program's own window at
// 1280x800 (build/corvessa-simulated under WebDriver, on Xvfb): 10 s with the preview on screen in
// the image view, 10 s in the per-key view, then 10 s hidden in the notification area. Frames
// delivered per 50 ms tick, counted from the keyboard's wire log: the worst family and view on
// screen, and the worst family hidden; a family slower than the tick by its protocol (the K1) is
// held to its floor instead. `node bench/src/stream-visible.mjs [FAMILY...]` runs some.
import { FAMILIES, familyNamed, openStreaming, sleep } from "./window-stream.mjs";
import { resultLine, samples } from "../../ui/testing/benchFigures.mjs";

const RUN_MS = 10_000;
const SETTLE_MS = 1_000;

const families = process.argv.length > 2 ? process.argv.slice(2).map(familyNamed) : FAMILIES;
const rows = [];
for (const family of families) {
  const run = await openStreaming(family, { stallProbe: true });
  try {
    await sleep(SETTLE_MS);
    await run.setImageView(true);
    const image = await run.measure(RUN_MS);
    await run.setImageView(false);
    await sleep(SETTLE_MS);
    const perKey = await run.measure(RUN_MS);
    await run.hide();
    await sleep(SETTLE_MS);
    const hidden = await run.measure(RUN_MS);
    await run.noRefusals();
    const stalls = await run.stalls();
    const status = await run.status();
    rows.push({ family: family.sim, image, perKey, hidden });
    const show = (m) => `${m.perTick.toFixed(3)} (${m.frames} frames / ${m.ticks.toFixed(0)} ticks, ${m.cores.toFixed(2)} cores)`;
    console.log(`${family.sim}: image view ${show(image)}; per-key view ${show(perKey)}; hidden ${show(hidden)}`);
    console.log(`${family.sim}: at the end "${status.usb}"${status.toasts.length ? `, toasts: ${status.toasts.join(" | ")}` : ""}`);
    console.log(`${family.sim}: main-thread stalls of 100 ms or more after play: ${stalls.length ? stalls.map((s) => `${s.ms} ms at ${s.at} ms`).join(", ") : "none"}`);
  } finally {
    await run.close();
  }
}

// Families whose protocol is slower than the tick are held to their floor instead: the time a
// delivered frame took against it, as the streaming bench over the devhost does.
const tickBound = rows.filter((row) => !familyNamed(row.family).floorMs);
const floorBound = rows.filter((row) => familyNamed(row.family).floorMs);
// The lowest over the families run; no family, no figure (the lowest of nothing is no 1.000).
const worst = (list, pick, what) => Math.min(...samples(list, what).map(pick));
const capped = (value) => Math.min(1, value);
for (const row of floorBound) {
  const floor = familyNamed(row.family).floorMs;
  const ratios = ["image", "perKey", "hidden"].map((view) => `${view} ${(row[view].msPerFrame / floor).toFixed(3)}`);
  console.log(`${row.family}: slower than the tick by its protocol, held to its ${floor} ms floor: ${ratios.join(", ")}`);
}
// A run of only the families held to their floor (`stream-visible k1`) has no figure per tick.
if (tickBound.length > 0 || floorBound.length === 0) {
  const onScreen = worst(tickBound, (row) => Math.min(row.image.perTick, row.perKey.perTick), "frames per tick on screen");
  const hidden = worst(tickBound, (row) => row.hidden.perTick, "frames per tick hidden");
  console.log(resultLine("stream-visible", capped(onScreen), ">=", 0.95));
  console.log(resultLine("stream-hidden", capped(hidden), ">=", 0.99));
}
if (floorBound.length > 0) {
  const ratio = Math.max(...floorBound.flatMap((row) =>
    ["image", "perKey", "hidden"].map((view) => row[view].msPerFrame / familyNamed(row.family).floorMs)));
  console.log(resultLine("stream-visible-floor", ratio, "<=", 1.5));
}
process.exit(0);
