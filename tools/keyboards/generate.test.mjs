// The keyboard facts generator: the committed interface module is what the data gives, both tables
// carry every interface's ids, and malformed data is refused with the place and the fault named.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { DATA_DIR, FactsError, TS_MODULE, main, parseFamilies, readFamilies, renderCpp, renderTs } from "./generate.mjs";

const GENERATOR = fileURLToPath(new URL("./generate.mjs", import.meta.url));
const dataFiles = () =>
  readdirSync(DATA_DIR)
    .filter((name) => name.endsWith(".json"))
    .map((name) => ({ name, text: readFileSync(join(DATA_DIR, name), "utf8") }));

// Every supported vendor interface: family, vendor id, product id, usage page, usage (none: any).
const INTERFACES = [
  ["WIN60_HE", "Win60He", 0x2e3c, 0xc365, 0xff1b, 0x0091],
  ["NEWSTAR", "NewStar", 0x28e9, 0x32bd, 0xff87, 0x0020],
  ["NEWSTAR_3256", "NewStar", 0x28e9, 0x3256, 0xff87, 0x0020],
  ["K1", "K1F75", 0x258a, 0x0294, 0xff00, undefined],
  ["F75", "K1F75", 0x258a, 0x010c, 0xff00, undefined],
  ["S75_PRO", "S75Nova", 0x0c45, 0x800a, 0xff13, 0x0001],
  ["MAD60", "Mad60He", 0x373b, 0x105d, 0xff60, 0x0061],
  ["MAD60_RGB", "Mad60He", 0x373b, 0x1054, 0xff60, 0x0061],
  ["MAD60_V2", "Mad60He", 0x373b, 0x1120, 0xff60, 0x0061],
  ["HERO68", "Hero68He", 0x372e, 0x103e, 0xff60, 0x0061],
  ["WIN60_SE", "Win60Se", 0x38a6, 0x291a, 0xff00, 0x0001],
];

const lower = (value) => `0x${value.toString(16).padStart(4, "0")}`;
const upper = (value) => `0x${value.toString(16).toUpperCase().padStart(4, "0")}`;

describe("the generated tables", () => {
  test("the committed interface module is the data's, whatever order the files come in", () => {
    const files = dataFiles();
    const expected = renderTs(parseFamilies(files));
    assert.equal(readFileSync(TS_MODULE, "utf8"), expected, "run node tools/keyboards/generate.mjs");
    assert.equal(renderTs(parseFamilies([...files].reverse())), expected);
    assert.equal(renderCpp(parseFamilies([...files].reverse())), renderCpp(parseFamilies(files)));
  });

  test("every family's interfaces reach both tables with their ids and usages", () => {
    const families = readFamilies();
    const cpp = renderCpp(families);
    const ts = renderTs(families);
    const listed = families.flatMap((family) => family.interfaces.map((device) => device.name));
    assert.deepEqual([...listed].sort(), INTERFACES.map(([name]) => name).sort());
    for (const [name, family, vendorId, productId, usagePage, usage] of INTERFACES) {
      const cppUsage = usage === undefined ? "std::nullopt" : upper(usage);
      assert.ok(
        cpp.includes(`{"${name}", Family::${family}, ${upper(vendorId)}, ${upper(productId)}, ${upper(usagePage)}, ${cppUsage}};`),
        `${name} in the core's table`,
      );
      const tsUsage = usage === undefined ? "" : `, usage: ${lower(usage)}`;
      assert.ok(
        ts.includes(`${name}_DEVICE: KeyboardInterface = { vendorId: ${lower(vendorId)}, productId: ${lower(productId)}, ` +
          `usagePage: ${lower(usagePage)}${tsUsage} };`),
        `${name} in the interface's module`,
      );
    }
  });

  test("the udev rule opens exactly the families' interfaces", () => {
    const rule = readFileSync(fileURLToPath(new URL("../../packaging/linux/70-corvessa.rules", import.meta.url)), "utf8");
    const opened = [...rule.matchAll(/ATTRS\{idVendor\}=="([0-9a-f]{4})", ATTRS\{idProduct\}=="([0-9a-f]{4})"/g)]
      .map(([, vendor, product]) => `${vendor}:${product}`)
      .sort();
    const ids = readFamilies().flatMap((family) => family.interfaces.map((device) =>
      `${lower(device.vendorId).slice(2)}:${lower(device.productId).slice(2)}`));
    assert.deepEqual(opened, [...new Set(ids)].sort());
  });

  test("key orders and names reach both tables in their order", () => {
    const families = readFamilies();
    const cpp = renderCpp(families);
    const ts = renderTs(families);
    const hero = families.find((family) => family.family === "Hero68He").keyOrders[0];
    assert.equal(hero.ids.length, 68);
    assert.match(cpp, /std::array<std::uint8_t, 68> kHero68KeyOrder\{\n {4}1, 15, 16, 17, 18,/);
    assert.match(ts, /HERO68_KEY_ORDER: readonly number\[\] = \[\n {2}1, 15, 16, 17, 18,/);
    assert.match(cpp, /kWin68Names\{\n {4}"win68he",\n {4}"aulawin68he",\n\};/);
    assert.match(ts, /WIN68_NAMES: readonly string\[\] = \["win68he", "aulawin68he"\];/);
  });
});

describe("malformed data", () => {
  const family = (fields) =>
    JSON.stringify({
      family: "Test",
      interfaces: [{ name: "TEST", vendorId: "1234", productId: "ABCD", usagePage: "FF00", usage: "0001" }],
      ...fields,
    });
  const device = (fields) => ({ name: "TEST", vendorId: "1234", productId: "ABCD", usagePage: "FF00", ...fields });
  const cases = [
    ["not JSON", "test.json", "{", /test\.json: not JSON/],
    ["a file name with capitals", "Test.json", family({}), /Test\.json: a family's file is named in lower-case/],
    ["no interfaces", "test.json", family({ interfaces: [] }), /test\.json: interfaces: must be a non-empty array/],
    ["an unknown field", "test.json", family({ colour: 1 }), /test\.json: unknown field "colour"/],
    ["a family name in lower case", "test.json", family({ family: "test" }), /family: "test" is not a CapitalisedName/],
    ["a short product id", "test.json", family({ interfaces: [device({ productId: "105" })] }),
      /interfaces\[0\]\.productId: "105" is not four upper-case hexadecimal digits/],
    ["a number for an id", "test.json", family({ interfaces: [device({ vendorId: 4660 })] }),
      /interfaces\[0\]\.vendorId: 4660 is not four/],
    ["a lower-case id", "test.json", family({ interfaces: [device({ usagePage: "ff00" })] }),
      /interfaces\[0\]\.usagePage: "ff00" is not four upper-case/],
    ["no usage page", "test.json", family({ interfaces: [{ name: "TEST", vendorId: "1234", productId: "ABCD" }] }),
      /interfaces\[0\]: missing field "usagePage"/],
    ["an interface name in lower case", "test.json", family({ interfaces: [device({ name: "test" })] }),
      /interfaces\[0\]\.name: "test" is not an UPPER_SNAKE_CASE name/],
    ["a key id out of range", "test.json", family({ keyOrders: { TEST: [1, 256] } }),
      /keyOrders\.TEST\[1\]: 256 is not a key id from 1 to 255/],
    ["a key in two slots", "test.json", family({ keyOrders: { TEST: [4, 5, 4] } }),
      /keyOrders\.TEST\[2\]: key id 4 has two slots/],
    ["an empty key order", "test.json", family({ keyOrders: { TEST: [] } }), /keyOrders\.TEST: must be a non-empty array/],
    ["a name in capitals", "test.json", family({ names: { TEST: ["K1"] } }),
      /names\.TEST\[0\]: "K1" is not a lower-case name/],
    ["a name with a blank at its end", "test.json", family({ names: { TEST: ["k1 "] } }), /names\.TEST\[0\]/],
    ["a name twice", "test.json", family({ names: { TEST: ["k1", "k1"] } }), /names\.TEST: names a product twice/],
  ];
  for (const [what, name, text, message] of cases) {
    test(`refuses ${what}`, () => {
      assert.throws(() => parseFamilies([{ name, text }]), (error) => error instanceof FactsError && message.test(error.message));
    });
  }

  test("refuses an interface, a name list or a key order that two families both give", () => {
    const other = (fields) => ({ name: "other.json", text: family({ family: "Other", ...fields }) });
    const first = { name: "test.json", text: family({ names: { K1: ["k1"] }, keyOrders: { KEYS: [1] } }) };
    const clashes = [
      [other({ interfaces: [device({ name: "TEST", productId: "0001" })] }), /interface TEST is also in other\.json/],
      [other({ interfaces: [device({ name: "SAME_IDS", usage: "0001" })] }), /interface ids 1234:ABCD FF00\/0001 is also in/],
      [other({ interfaces: [device({ name: "B", productId: "0001" })], names: { K1: ["x"] } }), /names K1 is also in/],
      [other({ interfaces: [device({ name: "B", productId: "0001" })], keyOrders: { KEYS: [2] } }), /key order KEYS/],
      [{ name: "zzz.json", text: family({ interfaces: [device({ name: "B", productId: "0001" })] }) }, /family Test is also in/],
    ];
    for (const [clash, message] of clashes) {
      assert.throws(() => parseFamilies([first, clash]), (error) => error instanceof FactsError && message.test(error.message));
    }
  });

  test("the command line refreshes or checks the module, and names a bad file with a non-zero exit", () => {
    const dir = mkdtempSync(join(tmpdir(), "keyboard-facts-"));
    try {
      const data = join(dir, "data");
      const module = join(dir, "facts.ts");
      const header = join(dir, "out/facts.h");
      mkdirSync(data);
      writeFileSync(join(data, "test.json"), family({}));
      const options = ["--data", data, "--ts", module];

      assert.throws(() => main([...options, "--check"]),
        /facts\.ts does not match keyboards\/\*\.json: run node tools\/keyboards\/generate\.mjs/);
      main(options);
      main([...options, "--check", "--cpp", header]);
      assert.match(readFileSync(header, "utf8"), /kTestInterface\{"TEST", Family::Test, 0x1234, 0xABCD, 0xFF00, 0x0001\};/);

      writeFileSync(join(data, "test.json"), family({ interfaces: [device({ vendorId: "12" })] }));
      const result = spawnSync(process.execPath, [GENERATOR, ...options, "--cpp", header], { encoding: "utf8" });
      assert.equal(result.status, 1);
      assert.equal(result.stderr, 'keyboard facts: test.json: interfaces[0].vendorId: "12" is not four upper-case hexadecimal digits\n');
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
