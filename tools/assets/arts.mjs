// The procedural pictures of the built-in library. Each art draws frame i of n into an indexed raster
// (flat shapes on a palette); v holds the per-file variation (hue shift, seed, options) that keeps two
// files of one art apart. Sizes follow the raster, so one art serves every keyboard's frame size.
import { random } from "./raster.mjs";

const TAU = Math.PI * 2;
const wave = (t) => 0.5 - 0.5 * Math.cos(TAU * t); // 0 -> 1 -> 0 over one loop

// The oracle pictures: solid colours per frame, and one colour per column.
export const COLOUR_TEST_COLOURS = [
  [255, 0, 0], [0, 255, 0], [0, 0, 255], [255, 255, 255],
  [255, 255, 0], [0, 255, 255], [255, 0, 255], [255, 128, 0],
];
export const POSITION_TEST_COLUMNS = 15;
export function positionTestColour(column) {
  // Hues a whole step of 24 degrees apart, alternately bright and dimmer, so neighbours never blur.
  const h = column * 24;
  return [h, column % 2 === 0 ? 1 : 0.6];
}

const INVADER = [
  ["..x.....x..", "...x...x...", "..xxxxxxx..", ".xx.xxx.xx.", "xxxxxxxxxxx", "x.xxxxxxx.x", "x.x.....x.x", "...xx.xx..."],
  ["..x.....x..", "x..x...x..x", "x.xxxxxxx.x", "xxx.xxx.xxx", "xxxxxxxxxxx", ".xxxxxxxxx.", "..x.....x..", ".x.......x."],
];
const SHIP = ["....x....", "...xxx...", ".xxxxxxx.", "xxxxxxxxx"];

export const ARTS = {
  colourTest: {
    frames: COLOUR_TEST_COLOURS.length,
    delay: 500,
    draw(r, i) {
      r.fill(r.rgb(...COLOUR_TEST_COLOURS[i]));
    },
  },

  positionTest: {
    frames: 1,
    delay: 1000,
    draw(r) {
      const step = r.w / POSITION_TEST_COLUMNS;
      for (let c = 0; c < POSITION_TEST_COLUMNS; c++) {
        const [h, v] = positionTestColour(c);
        r.rect(c * step, 0, step, r.h, r.hsv(h, 1, v));
      }
    },
  },

  rainbow: {
    frames: 24,
    delay: 50,
    draw(r, i, n) {
      const bands = 12;
      const bw = r.w / 6;
      const shift = (i / n) * bw * 2;
      for (let b = -2; b < bands + 2; b++) {
        const x = b * bw + shift - bw * 2;
        const c = r.hsv(((b % bands) + bands) % bands * 30, 1, 1);
        r.poly([[x, 0], [x + bw, 0], [x + bw - r.h * 0.5, r.h], [x - r.h * 0.5, r.h]], c);
      }
    },
  },

  invaders: {
    frames: 24,
    delay: 50,
    draw(r, i, n, v) {
      r.fill(r.rgb(0, 0, 0));
      const rows = v.rows ?? 3;
      const cell = Math.max(2, Math.floor(r.h / (rows * 10 + 4)));
      const sx = 14 * cell;
      const sy = 10 * cell;
      const cols = Math.min(9, Math.floor((r.w * 0.7) / sx));
      const dx = (Math.sin((TAU * i) / n) * 0.5 + 0.5) * (r.w - cols * sx - 4 * cell) + 2 * cell;
      const pose = INVADER[Math.floor((i * 4) / n) % 2];
      for (let row = 0; row < rows; row++) {
        const c = r.hsv(v.hue + row * 40, 0.9, 1);
        for (let col = 0; col < cols; col++) r.sprite(pose, dx + col * sx, 2 * cell + row * sy, cell, { x: c });
      }
      const shipX = r.w / 2 + Math.sin((TAU * i) / n + 1) * r.w * 0.3;
      r.sprite(SHIP, shipX - 4.5 * cell, r.h - 6 * cell, cell, { x: r.hsv(v.hue + 180, 0.8, 1) });
      const shot = r.h - 7 * cell - ((i % 8) / 8) * r.h * 0.5;
      r.rect(shipX - cell / 2, shot, cell, 3 * cell, r.rgb(255, 255, 255));
    },
  },

  domino: {
    frames: 30,
    delay: 50,
    draw(r, i, n, v) {
      r.fill(r.rgb(16, 12, 28));
      const floor = r.h * 0.82;
      r.rect(0, floor, r.w, r.h - floor, r.rgb(40, 32, 60));
      const count = 14;
      const gap = r.w / (count + 1);
      const hgt = r.h * 0.5;
      const wid = hgt * 0.16;
      const front = (i / n) * (count + 4) - 2; // the falling wave, in dominoes
      for (let k = 0; k < count; k++) {
        const a = Math.min(1, Math.max(0, front - k)) * 1.2; // tilt, radians
        const px = gap * (k + 1) + wid / 2;
        const pts = [[-wid, 0], [0, 0], [0, -hgt], [-wid, -hgt]].map(([x, y]) => [
          px + x * Math.cos(a) - y * Math.sin(a),
          floor + x * Math.sin(a) + y * Math.cos(a),
        ]);
        r.poly(pts, r.hsv(v.hue + k * 24, 0.75, 1));
      }
    },
  },

  fireIce: {
    frames: 24,
    delay: 50,
    draw(r, i, n, v) {
      const mid = r.w / 2 + Math.sin((TAU * i) / n) * r.w * 0.05;
      r.rect(0, 0, mid, r.h, r.rgb(40, 6, 0));
      r.rect(mid, 0, r.w - mid, r.h, r.rgb(0, 14, 44));
      const rnd = random(v.seed);
      const flames = 9;
      for (let k = 0; k < flames; k++) {
        const x = ((k + 0.5) / flames) * mid;
        const fw = mid / flames;
        const ph = rnd() * TAU;
        const fh = r.h * (0.45 + 0.35 * wave(i / n + ph / TAU));
        const tip = x + Math.sin((TAU * i) / n * 2 + ph) * fw * 0.3;
        r.poly([[x - fw * 0.7, r.h], [tip, r.h - fh], [x + fw * 0.7, r.h]], r.rgb(255, 70, 0));
        r.poly([[x - fw * 0.4, r.h], [tip, r.h - fh * 0.6], [x + fw * 0.4, r.h]], r.rgb(255, 200, 40));
      }
      const crystals = 4;
      for (let k = 0; k < crystals; k++) {
        const cx = mid + ((k + 0.5) / crystals) * (r.w - mid);
        const cy = r.h * (0.3 + 0.4 * (k % 2));
        const size = r.h * 0.18;
        const a0 = ((i / n) * TAU) / 6 + k;
        for (let s = 0; s < 3; s++) {
          const a = a0 + (s * Math.PI) / 3;
          const ex = Math.cos(a) * size;
          const ey = Math.sin(a) * size;
          r.line(cx - ex, cy - ey, cx + ex, cy + ey, Math.max(3, size * 0.12), r.rgb(150, 230, 255));
        }
        r.circle(cx, cy, size * 0.15, r.rgb(255, 255, 255));
      }
    },
  },

  thunder: {
    frames: 24,
    delay: 50,
    draw(r, i, n, v) {
      const flash = i >= n / 2 && i < n / 2 + 2;
      r.fill(flash ? r.hsv(v.hue, 0.5, 0.45) : r.hsv(v.hue, 0.7, 0.12));
      const cloud = r.rgb(60, 60, 78);
      for (let k = 0; k < 7; k++) r.circle((k + 0.5) * (r.w / 7), r.h * 0.08, r.h * 0.18, cloud);
      r.rect(0, r.h * 0.9, r.w, r.h * 0.1, r.rgb(20, 24, 20));
      // The bolts: each strikes for a few frames at its own place.
      const rnd = random(v.seed);
      for (let b = 0; b < 3; b++) {
        const at = Math.floor(rnd() * n);
        const x0 = r.w * (0.15 + 0.7 * rnd());
        const pts = [[x0, r.h * 0.15]];
        for (let s = 1; s <= 6; s++) pts.push([x0 + (rnd() - 0.5) * r.h * 0.4, r.h * (0.15 + (0.75 * s) / 6)]);
        if ((i - at + n) % n < 3) {
          r.polyline(pts, Math.max(4, r.h * 0.035), r.hsv(v.hue + 180, 0.3, 1));
          r.polyline(pts, Math.max(2, r.h * 0.012), r.rgb(255, 255, 255));
        }
      }
    },
  },

  butterfly: {
    frames: 20,
    delay: 50,
    draw(r, i, n, v) {
      r.fill(r.rgb(0, 0, 0));
      const cx = r.w / 2 + Math.sin((TAU * i) / n) * r.w * 0.25;
      const cy = r.h / 2 + Math.sin((TAU * 2 * i) / n) * r.h * 0.1;
      const s = r.h * 0.38;
      const flap = 0.25 + 0.75 * Math.abs(Math.cos((TAU * 2 * i) / n));
      for (const side of [-1, 1]) {
        const wx = (x) => cx + side * x * flap;
        r.poly([[wx(0), cy], [wx(s * 1.1), cy - s * 0.9], [wx(s * 1.3), cy - s * 0.2], [wx(s * 0.2), cy]], r.hsv(v.hue, 1, 1));
        r.poly([[wx(0), cy], [wx(s * 0.9), cy + s * 0.3], [wx(s * 0.6), cy + s * 0.8], [wx(s * 0.1), cy + s * 0.2]], r.hsv(v.hue + 60, 1, 1));
        r.circle(wx(s * 0.75), cy - s * 0.45, s * 0.15, r.rgb(255, 255, 255));
      }
      r.rect(cx - s * 0.05, cy - s * 0.5, s * 0.1, s * 1.1, r.rgb(240, 240, 255));
    },
  },

  portal: {
    frames: 24,
    delay: 50,
    draw(r, i, n, v) {
      r.fill(r.rgb(4, 0, 16));
      const cx = r.w / 2;
      const cy = r.h / 2;
      const step = r.h * 0.09;
      const rings = Math.ceil(Math.hypot(cx, cy) / step) + 1;
      for (let k = rings; k >= 0; k--) {
        const outer = (k + 1 - i / n) * step;
        r.ring(cx, cy, Math.max(0, outer - step * 0.5), outer, r.hsv(v.hue + k * 25, 0.9, 1 - k / (rings + 2)));
      }
      r.circle(cx, cy, step * 0.6, r.rgb(255, 255, 255));
    },
  },

  galaxy: {
    frames: 32,
    delay: 50,
    draw(r, i, n, v) {
      r.fill(r.rgb(0, 0, 0));
      const rnd = random(v.seed);
      for (let k = 0; k < 60; k++) r.rect(rnd() * r.w, rnd() * r.h, 2, 2, r.rgb(200, 200, 220));
      const cx = r.w / 2;
      const cy = r.h / 2;
      const turn = (i / n) * TAU;
      for (let arm = 0; arm < 3; arm++) {
        for (let k = 0; k < 26; k++) {
          const d = (k / 26) * r.w * 0.42;
          const a = turn + (arm * TAU) / 3 + k * 0.28;
          r.circle(cx + Math.cos(a) * d, cy + Math.sin(a) * d * 0.45, r.h * (0.05 - k * 0.0015), r.hsv(v.hue + k * 6, 0.8, 1));
        }
      }
      r.circle(cx, cy, r.h * 0.14, r.rgb(255, 240, 200));
    },
  },

  supernova: {
    frames: 30,
    delay: 50,
    draw(r, i, n, v) {
      r.fill(r.rgb(0, 0, 0));
      const cx = r.w / 2;
      const cy = r.h / 2;
      const t = i / n;
      const reach = Math.hypot(cx, cy);
      r.ring(cx, cy, t * reach * 0.8, t * reach, r.hsv(v.hue + 20, 1, 1));
      r.ring(cx, cy, Math.max(0, t * reach * 0.55 - r.h * 0.02), t * reach * 0.55, r.hsv(v.hue + 60, 0.6, 1));
      const rays = 16;
      for (let k = 0; k < rays; k++) {
        const a = (k / rays) * TAU + t;
        const d0 = r.h * 0.2;
        const d1 = d0 + t * reach * 0.6;
        r.line(cx + Math.cos(a) * d0, cy + Math.sin(a) * d0, cx + Math.cos(a) * d1, cy + Math.sin(a) * d1, 3, r.rgb(255, 255, 200));
      }
      r.circle(cx, cy, r.h * (0.12 + 0.08 * wave(t * 2)), r.rgb(255, 255, 255));
    },
  },

  ecg: {
    frames: 40,
    delay: 50,
    draw(r, i, n, v) {
      r.fill(r.rgb(0, 0, 0));
      const grid = r.hsv(v.hue, 0.8, 0.25);
      const g = r.h / 8;
      for (let x = g / 2; x < r.w; x += g) r.rect(x, 0, 1, r.h, grid);
      for (let y = g / 2; y < r.h; y += g) r.rect(0, y, r.w, 1, grid);
      // A few heartbeats across the picture; the trace is drawn up to the moving head.
      const beat = (x) => {
        const p = ((x / r.w) * (v.beats ?? 2)) % 1;
        const base = r.h * 0.6;
        if (p > 0.3 && p < 0.36) return base - r.h * 0.1 * Math.sin(((p - 0.3) / 0.06) * Math.PI);
        if (p > 0.42 && p < 0.45) return base + r.h * 0.08;
        if (p >= 0.45 && p < 0.48) return base - r.h * 0.48;
        if (p >= 0.48 && p < 0.51) return base + r.h * 0.15;
        if (p > 0.62 && p < 0.74) return base - r.h * 0.12 * Math.sin(((p - 0.62) / 0.12) * Math.PI);
        return base;
      };
      const head = ((i + 1) / n) * r.w;
      const pts = [];
      for (let x = 0; x <= head; x += 6) pts.push([x, beat(x)]);
      pts.push([head, beat(head)]);
      const colour = r.hsv(v.hue, 0.85, 1);
      r.polyline(pts, Math.max(3, r.h * 0.018), colour);
      r.circle(head, beat(head), r.h * 0.035, r.rgb(255, 255, 255));
    },
  },

  cyberHeart: {
    frames: 24,
    delay: 50,
    draw(r, i, n, v) {
      r.fill(r.rgb(2, 2, 10));
      const line = r.hsv(v.hue + 180, 0.9, 0.35);
      const g = r.h / 6;
      const drift = (i / n) * g;
      for (let x = -g + drift; x < r.w; x += g) r.rect(x, 0, 2, r.h, line);
      for (let y = g / 2; y < r.h; y += g) r.rect(0, y, r.w, 2, line);
      const t = i / n;
      // Two quick beats then a rest, like a pulse.
      const pulse = Math.max(wave(Math.min(1, t * 4)) * (t < 0.25 ? 1 : 0), t >= 0.25 && t < 0.5 ? wave((t - 0.25) * 4) * 0.7 : 0);
      const cx = r.w / 2;
      const cy = r.h / 2;
      const s = r.h * (0.28 + 0.08 * pulse);
      if (v.infinite) {
        const reach = r.w * 0.5;
        r.ring(cx, cy, t * reach, t * reach + 4, r.hsv(v.hue, 1, 1));
      }
      r.heart(cx, cy, s * 1.12, r.hsv(v.hue + 180, 1, 1));
      r.heart(cx, cy, s, r.hsv(v.hue, 1, 0.6 + 0.4 * pulse));
    },
  },

  pixelHeart: {
    frames: 24,
    delay: 50,
    draw(r, i, n, v) {
      r.fill(r.rgb(0, 0, 0));
      const rows = [".xx...xx.", "xxxx.xxxx", "xxxxxxxxx", "xxxxxxxxx", ".xxxxxxx.", "..xxxxx..", "...xxx...", "....x...."];
      const t = i / n;
      const cell = Math.floor(r.h / 12) + (t < 0.15 || (t > 0.3 && t < 0.4) ? 4 : 0);
      const count = 3;
      for (let k = 0; k < count; k++) {
        const x = ((k + 0.5) / count) * r.w - 4.5 * cell;
        r.sprite(rows, x, r.h / 2 - 4 * cell, cell, { x: r.hsv(v.hue + k * 20, 1, 1) });
      }
    },
  },

  serpent: {
    frames: 30,
    delay: 50,
    draw(r, i, n, v) {
      r.fill(r.rgb(0, 0, 0));
      const seg = r.h * 0.08;
      const len = 28;
      for (let k = len - 1; k >= 0; k--) {
        const p = i / n - k * 0.012;
        const x = (((p % 1) + 1) % 1) * (r.w + seg * 4) - seg * 2;
        const y = r.h / 2 + Math.sin(p * TAU * 3) * r.h * 0.3;
        r.rect(x - seg / 2, y - seg / 2, seg, seg, r.hsv(v.hue + k * 4, 1, 1 - k / (len * 1.5)));
      }
    },
  },

  aurora: {
    frames: 30,
    delay: 50,
    draw(r, i, n, v) {
      r.fill(r.rgb(2, 6, 24));
      const t = i / n;
      for (let b = 0; b < 4; b++) {
        const top = [];
        const bottom = [];
        for (let x = 0; x <= r.w; x += r.w / 30) {
          const y = r.h * (0.25 + b * 0.12) + Math.sin((x / r.w) * TAU * (1 + b * 0.5) + t * TAU + b) * r.h * 0.1;
          top.push([x, y]);
          bottom.unshift([x, y + r.h * (0.1 + 0.05 * Math.sin(t * TAU + x / 90))]);
        }
        r.poly([...top, ...bottom], r.hsv(v.hue + b * 40, 0.8, 0.9 - b * 0.1));
      }
      r.rect(0, r.h * 0.92, r.w, r.h * 0.08, r.rgb(8, 12, 10));
    },
  },

  matrix: {
    frames: 30,
    delay: 50,
    draw(r, i, n, v) {
      r.fill(r.rgb(0, 0, 0));
      const cell = Math.max(4, Math.floor(r.h / 20));
      const cols = Math.floor(r.w / cell);
      const rows = Math.ceil(r.h / cell);
      const rnd = random(v.seed);
      for (let c = 0; c < cols; c += 2) {
        const speed = 1 + Math.floor(rnd() * 2);
        const offset = Math.floor(rnd() * rows * 2);
        const head = (offset + i * speed * ((rows * 2) / n)) % (rows * 2);
        const trail = 6 + Math.floor(rnd() * 8);
        for (let k = 0; k < trail; k++) {
          const y = Math.floor(head) - k;
          if (y < 0 || y >= rows) continue;
          const colour = k === 0 ? r.rgb(220, 255, 220) : r.hsv(v.hue, 1, 1 - (k / trail) * 0.7);
          r.rect(c * cell + 1, y * cell + 1, cell - 2, cell - 2, colour);
        }
      }
    },
  },

  sakura: {
    frames: 30,
    delay: 50,
    draw(r, i, n, v) {
      r.fill(r.rgb(255, 232, 240));
      const bark = r.rgb(90, 50, 40);
      r.line(r.w * 0.05, r.h, r.w * 0.3, r.h * 0.3, r.h * 0.06, bark);
      r.line(r.w * 0.3, r.h * 0.3, r.w * 0.75, r.h * 0.15, r.h * 0.04, bark);
      r.line(r.w * 0.3, r.h * 0.3, r.w * 0.55, r.h * 0.6, r.h * 0.03, bark);
      const rnd = random(v.seed);
      const t = i / n;
      for (let k = 0; k < 14; k++) {
        const a = rnd();
        const x = r.w * (0.2 + 0.6 * a);
        const y = r.h * (0.15 + 0.45 * rnd());
        const grow = Math.min(1, Math.max(0, t * 2 - k / 14));
        const s = r.h * 0.07 * grow;
        for (let p = 0; p < 5; p++) {
          const pa = (p / 5) * TAU;
          r.circle(x + Math.cos(pa) * s * 0.6, y + Math.sin(pa) * s * 0.6, s * 0.5, r.hsv(v.hue, 0.4, 1));
        }
        r.circle(x, y, s * 0.25, r.rgb(255, 240, 120));
      }
      for (let k = 0; k < 8; k++) {
        const x = ((rnd() + t) % 1) * r.w;
        const y = ((rnd() + t * 2) % 1) * r.h;
        r.circle(x, y, r.h * 0.02, r.hsv(v.hue, 0.55, 1));
      }
    },
  },

  ocean: {
    frames: 30,
    delay: 50,
    draw(r, i, n, v) {
      r.fill(r.rgb(200, 235, 255));
      r.circle(r.w * 0.82, r.h * 0.2, r.h * 0.1, r.rgb(255, 220, 90));
      const t = i / n;
      for (let b = 0; b < 4; b++) {
        const pts = [[0, r.h], [r.w, r.h]];
        for (let x = r.w; x >= 0; x -= r.w / 40) {
          pts.push([x, r.h * (0.35 + b * 0.15) + Math.sin((x / r.w) * TAU * (2 + b) + (b % 2 ? -1 : 1) * t * TAU) * r.h * 0.06]);
        }
        r.poly(pts, r.hsv(v.hue + b * 8, 0.8, 0.9 - b * 0.17));
      }
    },
  },

  fireworks: {
    frames: 30,
    delay: 50,
    draw(r, i, n, v) {
      r.fill(r.rgb(0, 0, 0));
      const rnd = random(v.seed);
      for (let b = 0; b < 4; b++) {
        const start = Math.floor(rnd() * n);
        const cx = r.w * (0.1 + 0.8 * rnd());
        const cy = r.h * (0.2 + 0.4 * rnd());
        const hue = v.hue + rnd() * 360;
        const age = (i - start + n) % n;
        const life = 14;
        if (age >= life) continue;
        const d = (age / life) * r.h * 0.4;
        for (let k = 0; k < 14; k++) {
          const a = (k / 14) * TAU;
          r.circle(cx + Math.cos(a) * d, cy + Math.sin(a) * d + (age * age * r.h) / 1200, r.h * 0.02, r.hsv(hue, 0.8, 1 - age / (life * 1.4)));
        }
      }
    },
  },

  crimson: {
    frames: 30,
    delay: 50,
    draw(r, i, n, v) {
      r.fill(r.rgb(18, 0, 4));
      const hex = r.h / 7;
      const dim = r.rgb(90, 0, 16);
      const lit = r.rgb(255, 30, 60);
      const rnd = random(v.seed);
      for (let row = 0; row * hex * 0.9 < r.h + hex; row++) {
        for (let col = 0; col * hex < r.w + hex; col++) {
          const cx = col * hex + (row % 2) * hex * 0.5;
          const cy = row * hex * 0.9;
          const on = rnd() < 0.1 && (i + col) % 10 < 5;
          const pts = [];
          for (let k = 0; k < 6; k++) pts.push([cx + Math.cos((k * TAU) / 6 + Math.PI / 6) * hex * 0.45, cy + Math.sin((k * TAU) / 6 + Math.PI / 6) * hex * 0.45]);
          r.poly(pts, on ? lit : dim);
        }
      }
      const scan = (i / n) * (r.h + 20) - 10;
      r.rect(0, scan, r.w, 6, r.rgb(255, 120, 140));
    },
  },

  neonRift: {
    frames: 24,
    delay: 50,
    draw(r, i, n, v) {
      r.fill(r.rgb(0, 0, 0));
      const rnd = random(v.seed);
      const pts = [];
      for (let k = 0; k <= 12; k++) pts.push([(k / 12) * r.w, r.h * (0.5 + (rnd() - 0.5) * 0.6)]);
      const glow = r.h * (0.05 + 0.04 * wave(i / n));
      r.polyline(pts, glow, r.hsv(v.hue, 1, 0.5));
      r.polyline(pts, glow * 0.45, r.hsv(v.hue, 0.9, 1));
      r.polyline(pts, 2, r.rgb(255, 255, 255));
      for (let k = 0; k < 16; k++) {
        const x = rnd() * r.w;
        const y = (rnd() * r.h - (i / n) * r.h * 0.5 + r.h) % r.h;
        r.rect(x, y, 3, 3, r.hsv(v.hue + 60, 0.6, 1));
      }
    },
  },

  tetris: {
    frames: 40,
    delay: 50,
    draw(r, i, n, v) {
      r.fill(r.rgb(10, 10, 24));
      const cell = Math.floor(r.h / 10);
      const cols = Math.floor(r.w / cell);
      const rows = Math.floor(r.h / cell);
      const rnd = random(v.seed);
      const colours = [0, 50, 120, 180, 230, 290, 330].map((h) => r.hsv(h + v.hue, 0.85, 1));
      for (let c = 0; c < cols; c++) {
        const height = 1 + Math.floor(rnd() * 3);
        for (let k = 0; k < height; k++) r.rect(c * cell + 1, (rows - 1 - k) * cell + 1, cell - 2, cell - 2, colours[(c + k) % 7]);
      }
      const pieces = [
        [[0, 0], [1, 0], [2, 0], [3, 0]],
        [[0, 0], [1, 0], [0, 1], [1, 1]],
        [[0, 0], [1, 0], [2, 0], [1, 1]],
        [[1, 0], [2, 0], [0, 1], [1, 1]],
        [[0, 0], [0, 1], [1, 1], [2, 1]],
      ];
      for (let p = 0; p < 5; p++) {
        const col = Math.floor(((p + 0.3) / 5) * (cols - 4));
        const y = Math.floor(((i / n) * (rows + 4) + p * 3) % (rows + 2)) - 2;
        for (const [dx, dy] of pieces[p]) r.rect((col + dx) * cell + 1, (y + dy) * cell + 1, cell - 2, cell - 2, colours[p]);
      }
    },
  },

  spiralHearts: {
    frames: 36,
    delay: 50,
    draw(r, i, n, v) {
      r.fill(r.rgb(0, 0, 0));
      const cx = r.w / 2;
      const cy = r.h / 2;
      const turn = (i / n) * TAU;
      const count = 40;
      for (let k = 0; k < count; k++) {
        const a = turn + k * 0.45;
        const d = (k / count) * r.w * 0.48;
        const x = cx + Math.cos(a) * d;
        const y = cy + Math.sin(a) * d * 0.42;
        const s = r.h * (0.015 + (k / count) * 0.05);
        if (v.white) r.circle(x, y, s * 0.7, r.rgb(255, 255, 255));
        else r.heart(x, y, s, r.hsv(v.hue + k * 3, 0.9, 1));
      }
      if (v.white) r.heart(cx, cy, r.h * (0.16 + 0.03 * wave((i / n) * 3)), r.rgb(230, 0, 30));
    },
  },
};
