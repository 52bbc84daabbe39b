// A tiny indexed-colour canvas: flat shapes only, no anti-aliasing, so that the frames compress well
// and every run draws exactly the same pixels.

export class Palette {
  constructor() {
    this.colors = [];
    this.indexOf = new Map();
  }

  // Index of an RGB colour, added on first use. One slot stays free for the transparent index.
  index(r, g, b) {
    const key = (r << 16) | (g << 8) | b;
    let i = this.indexOf.get(key);
    if (i === undefined) {
      if (this.colors.length >= 255) throw new Error("palette full: a picture may use at most 255 colours");
      i = this.colors.length;
      this.colors.push([r, g, b]);
      this.indexOf.set(key, i);
    }
    return i;
  }
}

export function hsv(h, s, v) {
  h = ((h % 360) + 360) % 360;
  const c = v * s;
  const x = c * (1 - Math.abs(((h / 60) % 2) - 1));
  const m = v - c;
  const [r, g, b] =
    h < 60 ? [c, x, 0] : h < 120 ? [x, c, 0] : h < 180 ? [0, c, x] : h < 240 ? [0, x, c] : h < 300 ? [x, 0, c] : [c, 0, x];
  return [Math.round((r + m) * 255), Math.round((g + m) * 255), Math.round((b + m) * 255)];
}

export class Raster {
  constructor(width, height, palette) {
    this.w = width;
    this.h = height;
    this.px = new Uint8Array(width * height);
    this.pal = palette;
  }

  rgb(r, g, b) {
    return this.pal.index(r, g, b);
  }

  // Hue in degrees, saturation and value 0..1.
  hsv(h, s = 1, v = 1) {
    return this.pal.index(...hsv(h, s, v));
  }

  fill(c) {
    this.px.fill(c);
  }

  // Pixels whose centres lie in [xa, xb) on row y.
  span(y, xa, xb, c) {
    if (y < 0 || y >= this.h) return;
    const x0 = Math.max(0, Math.ceil(xa - 0.5));
    const x1 = Math.min(this.w, Math.ceil(xb - 0.5));
    if (x1 > x0) this.px.fill(c, y * this.w + x0, y * this.w + x1);
  }

  rect(x, y, w, h, c) {
    const y0 = Math.max(0, Math.ceil(y - 0.5));
    const y1 = Math.min(this.h, Math.ceil(y + h - 0.5));
    for (let row = y0; row < y1; row++) this.span(row, x, x + w, c);
  }

  circle(cx, cy, r, c) {
    this.ring(cx, cy, 0, r, c);
  }

  ring(cx, cy, inner, outer, c) {
    if (outer <= 0) return;
    const y0 = Math.max(0, Math.ceil(cy - outer - 0.5));
    const y1 = Math.min(this.h - 1, Math.floor(cy + outer - 0.5));
    for (let y = y0; y <= y1; y++) {
      const dy = y + 0.5 - cy;
      const o = Math.sqrt(Math.max(0, outer * outer - dy * dy));
      if (inner > 0 && Math.abs(dy) < inner) {
        const i = Math.sqrt(inner * inner - dy * dy);
        this.span(y, cx - o, cx - i, c);
        this.span(y, cx + i, cx + o, c);
      } else {
        this.span(y, cx - o, cx + o, c);
      }
    }
  }

  // Filled polygon, even-odd rule, points as [x, y] pairs.
  poly(points, c) {
    let top = Infinity;
    let bottom = -Infinity;
    for (const [, y] of points) {
      top = Math.min(top, y);
      bottom = Math.max(bottom, y);
    }
    const y0 = Math.max(0, Math.ceil(top - 0.5));
    const y1 = Math.min(this.h - 1, Math.floor(bottom - 0.5));
    const xs = [];
    for (let y = y0; y <= y1; y++) {
      const sy = y + 0.5;
      xs.length = 0;
      for (let i = 0, j = points.length - 1; i < points.length; j = i++) {
        const [xi, yi] = points[i];
        const [xj, yj] = points[j];
        if (yi > sy !== yj > sy) xs.push(xi + ((sy - yi) / (yj - yi)) * (xj - xi));
      }
      xs.sort((a, b) => a - b);
      for (let k = 0; k + 1 < xs.length; k += 2) this.span(y, xs[k], xs[k + 1], c);
    }
  }

  line(x0, y0, x1, y1, width, c) {
    const len = Math.hypot(x1 - x0, y1 - y0) || 1;
    const nx = (-(y1 - y0) / len) * (width / 2);
    const ny = ((x1 - x0) / len) * (width / 2);
    this.poly([[x0 + nx, y0 + ny], [x1 + nx, y1 + ny], [x1 - nx, y1 - ny], [x0 - nx, y0 - ny]], c);
  }

  polyline(points, width, c) {
    for (let i = 1; i < points.length; i++) {
      this.line(points[i - 1][0], points[i - 1][1], points[i][0], points[i][1], width, c);
      this.circle(points[i][0], points[i][1], width / 2, c);
    }
  }

  // A heart of about 2 s wide and 2 s high centred on (cx, cy), from the implicit curve
  // (x² + y² - 1)³ - x² y³ <= 0.
  heart(cx, cy, s, c) {
    if (s <= 0) return;
    const y0 = Math.max(0, Math.floor(cy - 1.3 * s));
    const y1 = Math.min(this.h - 1, Math.ceil(cy + 1.3 * s));
    const x0 = Math.max(0, Math.floor(cx - 1.3 * s));
    const x1 = Math.min(this.w - 1, Math.ceil(cx + 1.3 * s));
    for (let y = y0; y <= y1; y++) {
      const v = -(y + 0.5 - cy) / s + 0.15;
      const row = y * this.w;
      for (let x = x0; x <= x1; x++) {
        const u = (x + 0.5 - cx) / s;
        const a = u * u + v * v - 1;
        if (a * a * a - u * u * v * v * v <= 0) this.px[row + x] = c;
      }
    }
  }

  // Draws a bitmap given as rows of characters; "." is empty, other characters map through colours.
  sprite(rows, x, y, cell, colours) {
    for (let j = 0; j < rows.length; j++) {
      for (let i = 0; i < rows[j].length; i++) {
        const ch = rows[j][i];
        if (ch !== ".") this.rect(x + i * cell, y + j * cell, cell, cell, colours[ch]);
      }
    }
  }
}

// A small deterministic random source (mulberry32), so the same seed draws the same picture.
export function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
