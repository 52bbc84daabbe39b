// Turns the keyboard families' facts (keyboards/<family>.json) into the two tables that read them:
// the core's C++ header, written into the build tree at every build where the data changed, and
// the interface's TypeScript module, committed so that the interface builds and tests on its own
// and held to the data by this generator's test and by every build of the core.
//
//   node tools/keyboards/generate.mjs                    rewrite ui/keyboards/keyboardFacts.ts
//   node tools/keyboards/generate.mjs --cpp OUT.h        write the core's header
//   node tools/keyboards/generate.mjs --check            fail when the committed module is stale
//
// `--data DIR` and `--ts FILE` name other places (the tests use them).
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
export const DATA_DIR = join(ROOT, "keyboards");
export const TS_MODULE = join(ROOT, "ui/keyboards/keyboardFacts.ts");

export class FactsError extends Error {}

const FILE_NAME = /^[a-z][a-z0-9]*\.json$/;
const FAMILY_NAME = /^[A-Z][A-Za-z0-9]*$/;
const CONSTANT_NAME = /^[A-Z][A-Z0-9]*(?:_[A-Z0-9]+)*$/;
const HEX16 = /^[0-9A-F]{4}$/;
const FAMILY_KEYS = new Set(["family", "interfaces", "names", "keyOrders"]);
const INTERFACE_KEYS = new Set(["name", "vendorId", "productId", "usagePage", "usage"]);

const isObject = (value) => typeof value === "object" && value !== null && !Array.isArray(value);

function fail(where, message) {
  throw new FactsError(`${where}: ${message}`);
}

function checkKeys(where, value, allowed, required) {
  if (!isObject(value)) fail(where, "must be an object");
  for (const key of Object.keys(value)) {
    if (!allowed.has(key)) fail(where, `unknown field "${key}"`);
  }
  for (const key of required) {
    if (!(key in value)) fail(where, `missing field "${key}"`);
  }
}

function hex16(where, value) {
  if (typeof value !== "string" || !HEX16.test(value)) {
    fail(where, `${JSON.stringify(value)} is not four upper-case hexadecimal digits`);
  }
  return Number.parseInt(value, 16);
}

function constantName(where, value) {
  if (typeof value !== "string" || !CONSTANT_NAME.test(value)) {
    fail(where, `${JSON.stringify(value)} is not an UPPER_SNAKE_CASE name`);
  }
  return value;
}

function nonEmptyArray(where, value) {
  if (!Array.isArray(value) || value.length === 0) fail(where, "must be a non-empty array");
  return value;
}

function parseInterface(where, value) {
  checkKeys(where, value, INTERFACE_KEYS, ["name", "vendorId", "productId", "usagePage"]);
  const result = {
    name: constantName(`${where}.name`, value.name),
    vendorId: hex16(`${where}.vendorId`, value.vendorId),
    productId: hex16(`${where}.productId`, value.productId),
    usagePage: hex16(`${where}.usagePage`, value.usagePage),
  };
  // Without a usage the interface is any usage of its page.
  if ("usage" in value) result.usage = hex16(`${where}.usage`, value.usage);
  return result;
}

// Names the product strings are compared with: lower case, no blanks at either end.
function parseNames(where, value) {
  if (!isObject(value)) fail(where, "must be an object");
  return Object.entries(value).map(([key, list]) => {
    const listWhere = `${where}.${constantName(where, key)}`;
    const names = nonEmptyArray(listWhere, list).map((name, index) => {
      if (typeof name !== "string" || name === "" || name !== name.trim() || name !== name.toLowerCase()) {
        fail(`${listWhere}[${index}]`, `${JSON.stringify(name)} is not a lower-case name without blanks at its ends`);
      }
      return name;
    });
    if (new Set(names).size !== names.length) fail(listWhere, "names a product twice");
    return { name: key, names };
  });
}

// Key ids in LED slot order: the keyboard's own key numbers, one byte each.
function parseKeyOrders(where, value) {
  if (!isObject(value)) fail(where, "must be an object");
  return Object.entries(value).map(([key, list]) => {
    const orderWhere = `${where}.${constantName(where, key)}`;
    const ids = nonEmptyArray(orderWhere, list).map((id, index) => {
      if (!Number.isInteger(id) || id < 1 || id > 255) {
        fail(`${orderWhere}[${index}]`, `${JSON.stringify(id)} is not a key id from 1 to 255`);
      }
      return id;
    });
    const seen = new Set();
    ids.forEach((id, slot) => {
      if (seen.has(id)) fail(`${orderWhere}[${slot}]`, `key id ${id} has two slots`);
      seen.add(id);
    });
    return { name: key, ids };
  });
}

// One family's file: its name (the core's enum name), its vendor interfaces, and optionally the
// product names and key orders both halves compare with.
export function parseFamily(fileName, text) {
  if (!FILE_NAME.test(fileName)) fail(fileName, "a family's file is named in lower-case letters and digits, .json");
  let value;
  try {
    value = JSON.parse(text);
  } catch (error) {
    fail(fileName, `not JSON (${error.message})`);
  }
  checkKeys(fileName, value, FAMILY_KEYS, ["family", "interfaces"]);
  if (typeof value.family !== "string" || !FAMILY_NAME.test(value.family)) {
    fail(`${fileName}: family`, `${JSON.stringify(value.family)} is not a CapitalisedName`);
  }
  return {
    file: fileName,
    family: value.family,
    interfaces: nonEmptyArray(`${fileName}: interfaces`, value.interfaces).map((item, index) =>
      parseInterface(`${fileName}: interfaces[${index}]`, item),
    ),
    names: "names" in value ? parseNames(`${fileName}: names`, value.names) : [],
    keyOrders: "keyOrders" in value ? parseKeyOrders(`${fileName}: keyOrders`, value.keyOrders) : [],
  };
}

// Every name the tables export once, every interface once.
function checkAcrossFamilies(families) {
  const owners = new Map();
  const claim = (kind, name, file) => {
    const key = `${kind} ${name}`;
    if (owners.has(key)) fail(file, `${kind} ${name} is also in ${owners.get(key)}`);
    owners.set(key, file);
  };
  for (const family of families) {
    claim("family", family.family, family.file);
    for (const device of family.interfaces) {
      claim("interface", device.name, family.file);
      claim("interface ids", `${hex(device.vendorId)}:${hex(device.productId)} ${hex(device.usagePage)}/${
        device.usage === undefined ? "any" : hex(device.usage)}`, family.file);
    }
    for (const list of family.names) claim("names", list.name, family.file);
    for (const order of family.keyOrders) claim("key order", order.name, family.file);
  }
}

// The families of a folder, in file-name order.
export function parseFamilies(files) {
  const families = [...files]
    .sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))
    .map(({ name, text }) => parseFamily(name, text));
  if (families.length === 0) throw new FactsError("no keyboard family found");
  checkAcrossFamilies(families);
  return families;
}

export function readFamilies(dir = DATA_DIR) {
  const files = readdirSync(dir)
    .filter((name) => name.endsWith(".json"))
    .map((name) => ({ name, text: readFileSync(join(dir, name), "utf8") }));
  return parseFamilies(files);
}

const hex = (value) => value.toString(16).toUpperCase().padStart(4, "0");
const tsHex = (value) => `0x${value.toString(16).padStart(4, "0")}`;
const cppHex = (value) => `0x${hex(value)}`;
// WIN68 -> Win68, S75_PRO -> S75Pro.
const camel = (name) =>
  name
    .split("_")
    .map((part) => part[0] + part.slice(1).toLowerCase())
    .join("");

// Numbers as lines of at most `width` characters after the indent.
function wrapped(items, indent, width = 100) {
  const lines = [];
  let line = "";
  for (const item of items) {
    const next = line === "" ? item : `${line}, ${item}`;
    if (indent.length + next.length + 1 > width && line !== "") {
      lines.push(`${indent}${line},`);
      line = item;
    } else {
      line = next;
    }
  }
  if (line !== "") lines.push(`${indent}${line},`);
  return lines.join("\n");
}

const NOTICE = "Generated by tools/keyboards/generate.mjs from keyboards/*.json: change those, not this file.";

export function renderCpp(families) {
  const interfaces = families.flatMap((family) => family.interfaces.map((device) => ({ family, device })));
  const out = [
    `// ${NOTICE}`,
    "#pragma once",
    "",
    "#include <array>",
    "#include <cstdint>",
    "#include <optional>",
    "#include <string_view>",
    "",
    "namespace corvessa::keyboard_facts {",
    "",
    "enum class Family : std::uint8_t {",
    ...families.map((family) => `    ${family.family},`),
    "};",
    "",
    "// A vendor interface of a supported keyboard; without a usage, any usage of the page.",
    "struct Interface {",
    "    std::string_view name;",
    "    Family family;",
    "    std::uint16_t vendor_id;",
    "    std::uint16_t product_id;",
    "    std::uint16_t usage_page;",
    "    std::optional<std::uint16_t> usage;",
    "};",
    "",
    ...interfaces.map(
      ({ family, device }) =>
        `inline constexpr Interface k${camel(device.name)}Interface{"${device.name}", Family::${family.family}, ` +
        `${cppHex(device.vendorId)}, ${cppHex(device.productId)}, ${cppHex(device.usagePage)}, ` +
        `${device.usage === undefined ? "std::nullopt" : cppHex(device.usage)}};`,
    ),
    "",
    "// Every family's interfaces, family by family.",
    `inline constexpr std::array<Interface, ${interfaces.length}> kInterfaces{{`,
    wrapped(interfaces.map(({ device }) => `k${camel(device.name)}Interface`), "    "),
    "}};",
  ];
  for (const family of families) {
    for (const list of family.names) {
      out.push(
        "",
        `inline constexpr std::array<std::string_view, ${list.names.length}> k${camel(list.name)}Names{`,
        ...list.names.map((name) => `    ${JSON.stringify(name)},`),
        "};",
      );
    }
    for (const order of family.keyOrders) {
      out.push(
        "",
        "// Key ids in LED slot order.",
        `inline constexpr std::array<std::uint8_t, ${order.ids.length}> k${camel(order.name)}KeyOrder{`,
        wrapped(order.ids.map(String), "    "),
        "};",
      );
    }
  }
  out.push("", "}  // namespace corvessa::keyboard_facts", "");
  return out.join("\n");
}

export function renderTs(families) {
  const out = [
    `// ${NOTICE}`,
    "// Regenerate with: node tools/keyboards/generate.mjs",
    'import type { HidDeviceFilter } from "../device/desktopHid";',
    "",
    "// A supported keyboard's vendor interface. Every one has its usage page; one without a usage",
    "// takes any usage of the page.",
    "export interface KeyboardInterface extends Readonly<HidDeviceFilter> {",
    "  readonly usagePage: number;",
    "}",
  ];
  for (const family of families) {
    out.push("", `// ${family.family} (keyboards/${family.file})`);
    for (const device of family.interfaces) {
      const usage = device.usage === undefined ? "" : `, usage: ${tsHex(device.usage)}`;
      out.push(
        `export const ${device.name}_DEVICE: KeyboardInterface = { vendorId: ${tsHex(device.vendorId)}, ` +
          `productId: ${tsHex(device.productId)}, usagePage: ${tsHex(device.usagePage)}${usage} };`,
      );
    }
    for (const list of family.names) {
      out.push(`export const ${list.name}_NAMES: readonly string[] = [${list.names.map((n) => JSON.stringify(n)).join(", ")}];`);
    }
    for (const order of family.keyOrders) {
      out.push(
        `// Key ids in LED slot order.`,
        `export const ${order.name}_KEY_ORDER: readonly number[] = [`,
        wrapped(order.ids.map(String), "  "),
        "];",
      );
    }
  }
  out.push("");
  return out.join("\n");
}

function writeIfChanged(file, text) {
  if (existsSync(file) && readFileSync(file, "utf8") === text) return;
  mkdirSync(dirname(file), { recursive: true });
  writeFileSync(file, text);
}

export function main(args) {
  const options = { data: DATA_DIR, ts: TS_MODULE, cpp: undefined, check: false };
  for (let i = 0; i < args.length; i += 1) {
    const arg = args[i];
    if (arg === "--check") options.check = true;
    else if (["--data", "--ts", "--cpp"].includes(arg) && i + 1 < args.length) options[arg.slice(2)] = resolve(args[++i]);
    else throw new FactsError(`unknown argument ${arg}`);
  }
  const families = readFamilies(options.data);
  const ts = renderTs(families);
  if (options.check) {
    if (!existsSync(options.ts) || readFileSync(options.ts, "utf8") !== ts) {
      throw new FactsError(`${relative(process.cwd(), options.ts)} does not match keyboards/*.json: ` +
        "run node tools/keyboards/generate.mjs and commit the result");
    }
  }
  if (options.cpp !== undefined) {
    // Always written: the build compares its time with the data's.
    mkdirSync(dirname(options.cpp), { recursive: true });
    writeFileSync(options.cpp, renderCpp(families));
  }
  if (!options.check && options.cpp === undefined) writeIfChanged(options.ts, ts);
}

if (process.argv[1] !== undefined && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  try {
    main(process.argv.slice(2));
  } catch (error) {
    if (!(error instanceof FactsError)) throw error;
    process.stderr.write(`keyboard facts: ${error.message}\n`);
    process.exit(1);
  }
}
