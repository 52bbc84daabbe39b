// Regenerates the reference files from the interface's model records and holds them against the
// committed files, the layout geometry, the vector grids' titles and the prompts' fixed facts.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { loadModels } from "./models.mjs";
import { generateReference } from "./reference.mjs";

const publicDir = fileURLToPath(new URL("../../public", import.meta.url));
const committed = (name) => readFileSync(join(publicDir, "keyboard-config", name));

// stem | canvas | keys | vector grid title ("" where the set has no layout file or vector grid)
const SETS = `
| win60he | 900 x 300 | 61 | WIN60HE 61-key reference grid, 3:1. Do not include outlines in the final RGB animation. |
| aula-f75 | 900 x 341 | 80 | AULA F75 80-key reference. Do not include outlines in the final RGB animation. |
| aula-s75-pro | 900 x 341 | 80 | AULA S75 Pro 80-key reference. Do not include outlines in the final RGB animation. |
| aula-nova75 | 900 x 352 | 80 | |
| mad60-he-v2 | 900 x 300 | 61 | MADLIONS MAD60 HE V2 61-key reference. Do not include outlines in the final RGB animation. |
| mad60-he | 900 x 300 | 61 | MADLIONS MAD60 HE thường 61-key reference. Do not include outlines in the final RGB animation. |
| hero68-he | 900 x 281 | 68 | AULA HERO68 HE 68-key reference. Do not include outlines in the final RGB animation. |
| gravastar-k1 | 900 x 350 | 79 | GravaStar Mercury K1 79-key reference. Do not include outlines in the final RGB animation. |
`
  .trim()
  .split("\n")
  .map((line) => {
    const [stem, canvas, keys, title] = line.split("|").slice(1, -1).map((cell) => cell.trim());
    const [width, height] = canvas.split(" x ").map(Number);
    const size = `${width}x${height}`;
    return { stem, width, height, size, keys: Number(keys), title };
  });

const referenceNames = (dir) =>
  readdirSync(dir)
    .filter((name) => /-(grid|layout)-\d+x\d+\.(png|svg|json)$|-ai-prompt\.txt$/.test(name))
    .sort();

let fresh;
let models;
before(async () => {
  fresh = mkdtempSync(join(tmpdir(), "corvessa-reference-"));
  models = await loadModels();
  await generateReference(fresh, models);
});
after(() => rmSync(fresh, { recursive: true, force: true }));

test("a fresh run writes exactly the committed reference files, logo and donation picture", () => {
  const names = referenceNames(join(fresh, "keyboard-config"));
  assert.deepEqual(referenceNames(join(publicDir, "keyboard-config")), names);
  assert.equal(names.length, 8 + 8 + 7 + 7);
  for (const name of names) {
    assert.ok(readFileSync(join(fresh, "keyboard-config", name)).equals(committed(name)), `${name} differs from a fresh run`);
  }
  for (const name of ["orvane-logo-p-transparent.svg", "donation-qr.png"]) {
    assert.ok(readFileSync(join(fresh, name)).equals(readFileSync(join(publicDir, name))), `${name} differs from a fresh run`);
  }
});

test("every model record points at a grid picture and prompt that exist", () => {
  const { keyboardModels } = models;
  assert.equal(Object.keys(keyboardModels).length, 13);
  for (const [name, model] of Object.entries(keyboardModels)) {
    for (const path of [model.reference.png, model.reference.prompt]) {
      assert.match(path, /^\/keyboard-config\//, name);
      assert.ok(committed(path.slice("/keyboard-config/".length)).length > 0, `${name}: ${path}`);
    }
  }
});

describe("layout files", () => {
  for (const set of SETS.filter(({ title }) => title)) {
    test(`${set.stem}: canvas, keys in the record's order, rectangles inside the canvas with centred LEDs`, () => {
      const layout = JSON.parse(committed(`${set.stem}-layout-${set.size}.json`).toString("utf8"));
      assert.deepEqual(Object.keys(layout), ["canvas", "keyCount", "note", "keys"]);
      assert.deepEqual(layout.canvas, {
        width: set.width,
        height: set.height,
        ratio: set.stem === "win60he" ? "3:1" : `900:${set.height}`,
      });
      assert.equal(layout.keyCount, set.keys);
      assert.equal(layout.keys.length, set.keys);
      assert.equal(layout.note, "Reference only. Export raw RGB colors without keyboard outlines or letters.");
      for (const key of layout.keys) {
        const { x, y, width, height } = key.rectangle;
        assert.deepEqual(Object.keys(key), set.stem === "win60he" ? ["key", "id", "rectangle", "ledCenter"] : ["key", "id", "slot", "rectangle", "ledCenter"]);
        assert.ok(x >= 0 && y >= 0 && x + width <= set.width + 1e-3 && y + height <= set.height + 1e-3, `${set.stem} ${key.key} outside`);
        assert.ok(Math.abs(key.ledCenter.x - (x + width / 2)) < 1e-3 && Math.abs(key.ledCenter.y - (y + height / 2)) < 1e-3, `${set.stem} ${key.key}`);
        for (const n of [x, y, width, height, key.ledCenter.x, key.ledCenter.y]) assert.equal(n, Math.round(n * 1e4) / 1e4);
      }
    });
  }

  test("the F75's Esc key is one unit of the 16.5 x 6.25 grid", () => {
    const [esc] = JSON.parse(committed("aula-f75-layout-900x341.json").toString("utf8")).keys;
    assert.deepEqual(esc, {
      key: "Esc",
      id: esc.id,
      slot: esc.slot,
      rectangle: { x: 0, y: 0, width: 54.5455, height: 54.56 },
      ledCenter: { x: 27.2727, y: 27.28 },
    });
  });

  test("both MAD60 files carry the MAD60 matrix: id and slot are row x 14 + column", () => {
    for (const stem of ["mad60-he", "mad60-he-v2"]) {
      const { keys } = JSON.parse(committed(`${stem}-layout-900x300.json`).toString("utf8"));
      const ids = keys.map((key) => key.id);
      assert.deepEqual(keys.map((key) => key.slot), ids);
      assert.deepEqual(ids.slice(0, 3), [0, 1, 2]);
      assert.equal(keys.find((key) => key.key === "Space").id, 62);
      assert.equal(keys.find((key) => key.key === "Fn").id, 69);
    }
  });
});

describe("vector grids and pictures", () => {
  const pngSize = (bytes) => [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];

  for (const set of SETS) {
    test(`${set.stem}: picture of the canvas size${set.title ? ", vector grid with its title and one outlined key per layout key" : ""}`, () => {
      const png = committed(`${set.stem}-grid-${set.size}.png`);
      assert.equal(png.subarray(1, 4).toString("latin1"), "PNG");
      assert.deepEqual(pngSize(png), [set.width, set.height]);
      if (!set.title) return;
      const svg = committed(`${set.stem}-grid-${set.size}.svg`).toString("utf8");
      assert.ok(svg.startsWith(`<svg xmlns="http://www.w3.org/2000/svg" width="${set.width}" height="${set.height}" viewBox="0 0 ${set.width} ${set.height}">`));
      assert.equal(svg.match(/<title>(.*)<\/title>/)[1], set.title);
      const rects = [...svg.matchAll(/<rect [^>]*\/>/g)].map(([rect]) => rect);
      assert.equal(rects.length, set.keys + 1);
      assert.ok(rects[0].includes(`width="${set.width}" height="${set.height}" fill="#000000"`));
      const layout = JSON.parse(committed(`${set.stem}-layout-${set.size}.json`).toString("utf8"));
      rects.slice(1).forEach((rect, i) => {
        const r = layout.keys[i].rectangle;
        const n = (v) => Math.round(v * 1e4) / 1e4;
        assert.ok(rect.includes(`x="${n(r.x + 2)}" y="${n(r.y + 2)}" width="${n(r.width - 4)}" height="${n(r.height - 4)}" rx="5"`), rect);
        assert.ok(rect.includes('fill="#000000" stroke="#808080" stroke-width="2"'), rect);
      });
    });
  }

  test("only the two MAD60 pictures are the same file", () => {
    const pictures = SETS.map((set) => committed(`${set.stem}-grid-${set.size}.png`).toString("base64"));
    const same = [];
    for (let i = 0; i < pictures.length; i++) {
      for (let j = i + 1; j < pictures.length; j++) if (pictures[i] === pictures[j]) same.push([SETS[i].stem, SETS[j].stem]);
    }
    assert.deepEqual(same, [["mad60-he-v2", "mad60-he"]]);
  });
});

describe("prompts", () => {
  const prompt = (stem) => committed(`${stem}-ai-prompt.txt`);

  test("only the WIN60HE prompt begins with a byte-order mark; all are UTF-8 text", () => {
    for (const set of SETS) {
      const bytes = prompt(set.stem);
      assert.equal(bytes.subarray(0, 3).equals(Buffer.from([0xef, 0xbb, 0xbf])), set.stem === "win60he", set.stem);
      assert.ok(Buffer.from(bytes.toString("utf8"), "utf8").equals(bytes), set.stem);
    }
  });

  test("each names its exact size, its picture and the rainbow wave the user may replace", () => {
    for (const set of SETS) {
      const text = prompt(set.stem).toString("utf8");
      assert.ok(text.includes(`${set.width} x ${set.height}`), set.stem);
      assert.ok(text.includes(`${set.stem}-grid-${set.size}.png`), set.stem);
      assert.ok(text.includes(set.stem === "aula-nova75" ? "rainbow wave" : "sóng cầu vồng"), set.stem);
      assert.ok(text.includes(set.stem === "aula-nova75" ? "20 FPS (50 ms per frame)" : "20 FPS (50 ms mỗi khung)"), set.stem);
    }
    assert.ok(prompt("win60he").toString("utf8").includes("tỉ lệ 3:1"));
    assert.ok(!prompt("win60he").toString("utf8").includes("Corvessa"));
    assert.ok(prompt("mad60-he").toString("utf8").includes("373B:105D"));
  });

  test("the Nova75 prompt is six lines of English and keeps the screen area dark", () => {
    const lines = prompt("aula-nova75").toString("utf8").trimEnd().split("\n");
    assert.equal(lines.length, 6);
    assert.ok(lines.some((line) => line.includes("screen/knob area")));
    assert.ok(lines.some((line) => line.includes("not to the LCD")));
  });
});
