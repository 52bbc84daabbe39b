// Regenerates the built-in library and holds it against the committed files, the catalogue table,
// the shared-bytes groups, the search facts and the oracle pictures' colours.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import omggif from "omggif";
import { DRAWN, drawFrames, generate } from "./generate.mjs";

const { GifReader } = omggif;
const committed = fileURLToPath(new URL("../../public/keyboard-config", import.meta.url));

// The catalogue as it must be: filename | models | size | title, in display order.
const TABLE = `
| AULA_F75_02_Space_Invaders_GIF_Light.gif | aula-f75 | 900 x 341 | Xâm lăng không gian |
| AULA_F75_03_Domino_Cascade_GIF_Light.gif | aula-f75 | 900 x 341 | Domino dây chuyền |
| AULA_F75_04_Fire_and_Ice_GIF_Light.gif | aula-f75 | 900 x 341 | Lửa và băng |
| AULA_F75_12_Thunderbolt_GIF_Light.gif | aula-f75 | 900 x 341 | Tia sét |
| AULA_F75_14_Neon_Butterfly_GIF_Light.gif | aula-f75 | 900 x 341 | Bướm neon |
| AULA_F75_15_Cosmic_Portal_GIF_Light.gif | aula-f75 | 900 x 341 | Cổng không gian |
| AULA_F75_16_Heartbeat_ECG_V4.gif | aula-f75 | 900 x 341 | Nhịp tim ECG |
| AULA_S75_PRO_16_Heartbeat_ECG_V4.gif | aula-s75-pro | 900 x 341 | Nhịp tim ECG |
| AULA_S75_PRO_17_Neon_Serpent.gif | aula-s75-pro | 900 x 341 | Rắn neon |
| AULA_S75_PRO_18_Aurora_Borealis.gif | aula-s75-pro | 900 x 341 | Cực quang |
| AULA_S75_PRO_19_Matrix_Rain.gif | aula-s75-pro | 900 x 341 | Mưa ma trận |
| AULA_S75_PRO_20_Supernova.gif | aula-s75-pro | 900 x 341 | Siêu tân tinh |
| AULA_S75_PRO_21_Fire_and_Ice.gif | aula-s75-pro | 900 x 341 | Lửa và băng |
| AULA_S75_PRO_22_Sakura_Bloom.gif | aula-s75-pro | 900 x 341 | Hoa anh đào nở |
| AULA_S75_PRO_23_Thunderstorm.gif | aula-s75-pro | 900 x 341 | Bão sấm sét |
| AULA_S75_PRO_24_Pixel_Invader.gif | aula-s75-pro | 900 x 341 | Kẻ xâm lăng pixel |
| AULA_S75_PRO_25_Ocean_Tide.gif | aula-s75-pro | 900 x 341 | Thủy triều đại dương |
| AULA_S75_PRO_26_Fireworks_Festival.gif | aula-s75-pro | 900 x 341 | Lễ hội pháo hoa |
| cau-vong.gif | win60he, mad60-he-v2, hero68-he, gravastar-k1, mad60-he, win60-se | 150 x 50 | Cầu vồng |
| Cyber_Heartbeat_V2_AULA_F75_Infinite.gif | aula-f75 | 900 x 341 | Nhịp tim cyber V2 vô hạn |
| Cyber_Heartbeat_V2_HERO68_HE_Infinite.gif | hero68-he | 900 x 281 | Nhịp tim cyber V2 vô hạn |
| Cyber_Heartbeat_V2_WIN60_HE_Infinite.gif | win60he, win60-se, mad60-he, mad60-he-v2 | 900 x 300 | Nhịp tim cyber V2 vô hạn |
| HERO68_HE_05_Ocean_Tide.gif | hero68-he | 900 x 281 | Thủy triều đại dương |
| HERO68_HE_Cyber_Heartbeat_V2.gif | hero68-he | 900 x 281 | Nhịp tim cyber V2 |
| HERO68_HE_HeartBeat_ECG.gif | hero68-he | 900 x 281 | Nhịp tim ECG |
| kiem-tra-mau.gif | win60he, mad60-he-v2, hero68-he, gravastar-k1, mad60-he, win60-se | 150 x 50 | Kiểm tra màu |
| kiem-tra-vi-tri.gif | win60he, mad60-he-v2, hero68-he, gravastar-k1, mad60-he, win60-se | 300 x 100 | Kiểm tra vị trí |
| WIN60_HE_16_Heartbeat_ECG_V4.gif | win60he, win60-se, mad60-he, mad60-he-v2 | 900 x 300 | Nhịp tim ECG |
| WIN60_HE_Fireworks_Festival_V2.gif | win60he, win60-se, mad60-he, mad60-he-v2 | 900 x 300 | Lễ hội pháo hoa V2 |
| WIN60HE_Crimson_Protocol_GIF_Light.gif | win60he, win60-se, mad60-he, mad60-he-v2 | 900 x 300 | Giao thức đỏ thẫm |
| WIN60HE_Galaxy_Core_GIF_Light.gif | win60he, win60-se, mad60-he, mad60-he-v2 | 900 x 300 | Lõi thiên hà |
| WIN60HE_Neon_Rift_GIF_Light.gif | win60he, win60-se, mad60-he, mad60-he-v2 | 900 x 300 | Khe nứt neon |
| WIN60HE_Pixel_Heartbeat_GIF_Light.gif | win60he, win60-se, mad60-he, mad60-he-v2 | 900 x 300 | Nhịp tim pixel |
| WIN60HE_Pixel_Tetris_Max_900x300.gif | win60he, win60-se, mad60-he, mad60-he-v2 | 900 x 300 | Xếp gạch Tetris pixel |
| WIN60HE_Thunder_Storm_GIF_Light.gif | win60he, win60-se, mad60-he, mad60-he-v2 | 900 x 300 | Bão sấm sét |
| xoan-oc-trai-tim.gif | win60he, win60-se, mad60-he, mad60-he-v2 | 852 x 284 | Xoắn ốc trái tim |
| xoan-oc-trang-trai-tim-do.gif | win60he, win60-se, mad60-he, mad60-he-v2 | 852 x 284 | Xoắn ốc trắng, trái tim đỏ |
`
  .trim()
  .split("\n")
  .map((line) => {
    const [filename, models, size, title] = line.split("|").slice(1, -1).map((cell) => cell.trim());
    const [width, height] = size.split(" x ").map(Number);
    return { filename, models: models.split(", "), width, height, title };
  });

// Paths (under keyboard-config/) that must share their bytes; every other file is distinct.
const SHARED = [
  ["demo_rainbow.gif", "gifs/cau-vong.gif"],
  ["demo_color_test.gif", "gifs/kiem-tra-mau.gif", "gifs/kiem-tra-mau copy.gif"],
  ["demo_position.gif", "gifs/kiem-tra-vi-tri.gif"],
  ["gifs/MAD60_HE_V2_Heartbeat_ECG_V4.gif", "gifs/WIN60_HE_16_Heartbeat_ECG_V4.gif"],
];
const UNLISTED = [
  "Cyber_Heartbeat_V2_MAD60_HE_V2_Infinite.gif",
  "GravaStar_K1_Cyber_Heartbeat_V2.gif",
  "GravaStar_K1_Heartbeat_ECG_V2.gif",
  "MAD60_HE_V2_Heartbeat_ECG_V4.gif",
  "kiem-tra-mau copy.gif",
];
const DEMOS = ["demo_color_test.gif", "demo_position.gif", "demo_rainbow.gif"];

// The library's files: the demo GIFs at the top and everything in gifs/.
function libraryFiles(root) {
  const top = readdirSync(root).filter((name) => name.endsWith(".gif"));
  const gifs = readdirSync(join(root, "gifs")).map((name) => `gifs/${name}`);
  return [...top, ...gifs].sort();
}

const read = (path) => readFileSync(join(committed, path));
const catalog = () => JSON.parse(read("gifs/catalog.json").toString("utf8"));

// Every frame as the screen shows it: disposal applied, transparent pixels over black, as RGB.
function composite(bytes) {
  const gif = new GifReader(bytes);
  const canvas = new Uint8Array(gif.width * gif.height * 4);
  const frames = [];
  for (let f = 0; f < gif.numFrames(); f++) {
    const info = gif.frameInfo(f);
    const saved = info.disposal === 3 ? canvas.slice() : null;
    gif.decodeAndBlitFrameRGBA(f, canvas);
    const rgb = new Uint8Array(gif.width * gif.height * 3);
    for (let i = 0, o = 0; i < canvas.length; i += 4, o += 3) {
      const shown = canvas[i + 3] !== 0;
      rgb[o] = shown ? canvas[i] : 0;
      rgb[o + 1] = shown ? canvas[i + 1] : 0;
      rgb[o + 2] = shown ? canvas[i + 2] : 0;
    }
    frames.push({ rgb, info });
    if (info.disposal === 2) {
      for (let y = info.y; y < info.y + info.height; y++) canvas.fill(0, (y * gif.width + info.x) * 4, (y * gif.width + info.x + info.width) * 4);
    } else if (saved) {
      canvas.set(saved);
    }
  }
  return { width: gif.width, height: gif.height, frames };
}

const pixel = (rgb, width, x, y) => Array.from(rgb.subarray((y * width + x) * 3, (y * width + x) * 3 + 3));

let fresh;
before(() => {
  fresh = mkdtempSync(join(tmpdir(), "corvessa-gifs-"));
  generate(fresh);
});
after(() => rmSync(fresh, { recursive: true, force: true }));

test("a fresh run writes exactly the committed library, byte for byte", () => {
  const out = join(fresh, "keyboard-config");
  const names = libraryFiles(out);
  assert.deepEqual(libraryFiles(committed), names);
  for (const name of names) {
    assert.ok(readFileSync(join(out, name)).equals(read(name)), `${name} differs from a fresh run`);
  }
  for (const demo of DEMOS) assert.ok(names.includes(demo));
  for (const name of [...UNLISTED, "metadata.json", "HUONG_DAN.txt", "catalog.json"]) assert.ok(names.includes(`gifs/${name}`), name);
});

test("exactly the shared groups have identical bytes", () => {
  const byHash = new Map();
  for (const name of libraryFiles(committed)) {
    const hash = createHash("sha256").update(read(name)).digest("hex");
    byHash.set(hash, [...(byHash.get(hash) ?? []), name]);
  }
  const groups = [...byHash.values()].filter((names) => names.length > 1).map((names) => names.sort());
  assert.deepEqual(groups.sort(), SHARED.map((g) => [...g].sort()).sort());
});

describe("catalog.json", () => {
  test("lists the 37 GIFs in order with their models, sizes and titles", () => {
    const { version, items } = catalog();
    assert.equal(version, 1);
    assert.deepEqual(
      items.map(({ filename, models, width, height, title }) => ({ filename, models, width, height, title })),
      TABLE,
    );
    for (const item of items) {
      assert.deepEqual(Object.keys(item), ["filename", "title", "description", "tags", "width", "height", "bytes", "models"]);
      assert.ok(item.description.length >= 41 && item.description.length <= 101, `${item.filename}: description length ${item.description.length}`);
      assert.ok(item.tags.length >= 2 && item.tags.length <= 6, item.filename);
      for (const tag of item.tags) assert.ok(tag.length > 0 && tag.length <= 40, tag);
    }
  });

  test("bytes and sizes are measured from GIF89a files", () => {
    for (const item of catalog().items) {
      const bytes = read(`gifs/${item.filename}`);
      assert.equal(item.bytes, statSync(join(committed, "gifs", item.filename)).size, item.filename);
      assert.equal(bytes.subarray(0, 6).toString("latin1"), "GIF89a", item.filename);
      const gif = new GifReader(bytes);
      assert.deepEqual([gif.width, gif.height], [item.width, item.height], item.filename);
    }
  });

  test("metadata.json holds the texts and models the catalogue is built from", () => {
    const metadata = JSON.parse(read("gifs/metadata.json").toString("utf8"));
    assert.deepEqual(
      metadata.items,
      catalog().items.map(({ filename, title, description, tags, models }) => ({ filename, title, description, tags, models })),
    );
    const guide = read("gifs/HUONG_DAN.txt").toString("utf8");
    for (const fact of ["40 MB", "16 triệu", "900 x 300", "900 x 341", "900 x 281", "900 x 350", "900 x 352", "npm run catalog"]) {
      assert.ok(guide.includes(fact), fact);
    }
  });
});

describe("search facts on the catalogue texts", () => {
  const FAMILIES = [
    ["win60he", "win60-se", "mad60-he", "mad60-he-v2", "mad60-v2-newstar"],
    ["hero68-he", "win68-he"],
  ];
  const fits = (item, model) =>
    item.models.includes(model) || FAMILIES.some((f) => f.includes(model) && item.models.some((m) => f.includes(m)));
  const fold = (text) => text.normalize("NFD").replace(/[\u0300-\u036f]/g, "").replace(/[đĐ]/g, "d").toLowerCase();
  const search = (items, query) => {
    const terms = fold(query).trim().split(/\s+/).filter(Boolean);
    return items.filter((item) => {
      const text = fold([item.title, item.description, item.filename, ...item.tags].join(" "));
      return terms.every((term) => text.includes(term));
    });
  };

  test("each model is offered its share of the library", () => {
    const offered = {
      win60he: 14, "win60-se": 14, "mad60-he": 14, "mad60-he-v2": 14, "mad60-v2-newstar": 14,
      "hero68-he": 7, "win68-he": 7, "aula-f75": 8, "aula-s75-pro": 11, "gravastar-k1": 3, "aula-nova75": 0,
    };
    const { items } = catalog();
    for (const [model, count] of Object.entries(offered)) assert.equal(items.filter((i) => fits(i, model)).length, count, model);
  });

  test("accent-free, đ and two-term queries find what they should", () => {
    const { items } = catalog();
    const ecgTitled = items.filter((i) => i.title === "Nhịp tim ECG").map((i) => i.filename);
    assert.ok(ecgTitled.length > 0);
    const nhipTim = search(items, "nhip tim").map((i) => i.filename);
    for (const name of ecgTitled) assert.ok(nhipTim.includes(name), name);
    assert.ok(search(items, "Đại dương").length > 0);
    assert.deepEqual(search(items, "ecg s75").map((i) => i.filename), ["AULA_S75_PRO_16_Heartbeat_ECG_V4.gif"]);
  });
});

describe("oracle pictures", () => {
  test("the colour test shows one known solid colour per frame", () => {
    const expected = [
      [255, 0, 0], [0, 255, 0], [0, 0, 255], [255, 255, 255],
      [255, 255, 0], [0, 255, 255], [255, 0, 255], [255, 128, 0],
    ];
    const { width, height, frames } = composite(read("gifs/kiem-tra-mau.gif"));
    assert.deepEqual([width, height], [150, 50]);
    assert.equal(frames.length, expected.length);
    frames.forEach(({ rgb, info }, f) => {
      assert.equal(info.delay, 50, "half a second per colour");
      for (let i = 0; i < rgb.length; i += 3) {
        if (rgb[i] !== expected[f][0] || rgb[i + 1] !== expected[f][1] || rgb[i + 2] !== expected[f][2]) {
          assert.fail(`frame ${f} pixel ${i / 3} is ${[...rgb.subarray(i, i + 3)]}, not ${expected[f]}`);
        }
      }
    });
  });

  test("the position test gives each of its 15 columns its own colour", () => {
    const { width, height, frames } = composite(read("gifs/kiem-tra-vi-tri.gif"));
    assert.deepEqual([width, height, frames.length], [300, 100, 1]);
    const { rgb } = frames[0];
    const seen = new Set();
    for (let column = 0; column < 15; column++) {
      const colour = pixel(rgb, width, column * 20, 0);
      for (let y = 0; y < height; y++) {
        for (let x = column * 20; x < column * 20 + 20; x++) assert.deepEqual(pixel(rgb, width, x, y), colour, `(${x}, ${y})`);
      }
      assert.ok(Math.max(...colour) > 96, `column ${column} is bright enough to light a key`);
      seen.add(colour.join());
    }
    assert.equal(seen.size, 15);
  });
});

describe("every GIF decodes to the frames that were drawn", () => {
  const forms = { subRect: 0, transparent: 0, dispose2: 0, dispose3: 0 };
  for (const entry of DRAWN) {
    test(entry.filename, () => {
      const drawn = drawFrames(entry);
      const { width, height, frames } = composite(read(`gifs/${entry.filename}`));
      assert.deepEqual([width, height, frames.length], [drawn.width, drawn.height, drawn.frames.length]);
      frames.forEach(({ rgb, info }, f) => {
        assert.equal(info.delay * 10, drawn.delays[f]);
        const index = drawn.frames[f];
        for (let i = 0; i < index.length; i++) {
          const [r, g, b] = drawn.palette[index[i]];
          if (rgb[i * 3] !== r || rgb[i * 3 + 1] !== g || rgb[i * 3 + 2] !== b) {
            assert.fail(`frame ${f} pixel (${i % width}, ${Math.floor(i / width)}) shows ${[...rgb.subarray(i * 3, i * 3 + 3)]}, drawn ${[r, g, b]}`);
          }
        }
        if (info.width < width || info.height < height) forms.subRect++;
        if (info.transparent_index !== null) forms.transparent++;
        if (info.disposal === 2) forms.dispose2++;
        if (info.disposal === 3) forms.dispose3++;
      });
    });
  }
  test("the library holds sub-rectangle, transparent, disposal 2 and disposal 3 frames", () => {
    for (const [form, count] of Object.entries(forms)) assert.ok(count > 0, form);
  });
});
