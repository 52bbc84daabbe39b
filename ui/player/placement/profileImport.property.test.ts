import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { englishDictionary } from "../../i18n/dictionary";
import { keyboardModels } from "../../keyboards/models";
import type { KeyboardModel } from "../../keyboards/models";
import { MAX_PLACEMENT_KEY_LENGTH, MAX_PLACEMENTS, checkSavable, profileFromBytes, validateProfile } from "./index";
import type { KeyboardProfile } from "./index";

const models: readonly KeyboardModel[] = Object.values(keyboardModels);
const anyModel = fc.constantFrom(...models);

// A refusal must be one of the texts the interface can show: a dictionary key, with its number
// or model name filled in.
function isKnownRefusal(error: unknown, model: KeyboardModel): boolean {
  if (!(error instanceof Error)) return false;
  const filled = [`Tệp này không dành cho ${model.name}.`, `Vị trí LED cần từ 0 đến ${model.ledSlots - 1}.`];
  return filled.includes(error.message) || (englishDictionary.has(error.message) && !/\{\d\}/.test(error.message));
}

function importOrRefusal(bytes: Uint8Array, model: KeyboardModel): KeyboardProfile | null {
  try {
    return profileFromBytes(bytes, model);
  } catch (error) {
    if (!isKnownRefusal(error, model)) throw error;
    return null;
  }
}

// What loading demands of a profile, checked from scratch rather than through the validator.
function expectLoadable(profile: KeyboardProfile, model: KeyboardModel): void {
  expect(profile).toMatchObject({ schema: 1, device: model.deviceId, model: model.id });
  const keys = Object.keys(profile.placements);
  expect(keys.length).toBeLessThanOrEqual(MAX_PLACEMENTS);
  for (const key of keys) {
    expect(key.length).toBeLessThanOrEqual(MAX_PLACEMENT_KEY_LENGTH);
    expect(["__proto__", "constructor", "prototype"]).not.toContain(key);
  }
  for (const placement of Object.values(profile.placements)) {
    expect(placement.zoom).toBeGreaterThanOrEqual(25);
    expect(placement.zoom).toBeLessThanOrEqual(500);
    expect(Math.abs(placement.x)).toBeLessThanOrEqual(250);
    expect(Math.abs(placement.y)).toBeLessThanOrEqual(250);
    expect(placement.saturation).toBeGreaterThanOrEqual(0);
    expect(placement.saturation).toBeLessThanOrEqual(200);
    expect(placement.blackLevel).toBeGreaterThanOrEqual(0);
    expect(placement.blackLevel).toBeLessThanOrEqual(96);
  }
  const slots = Object.values(profile.mapping);
  expect(Object.keys(profile.mapping)).toEqual(Object.keys(model.mapping));
  expect(new Set(slots).size).toBe(slots.length);
  expect(() => checkSavable(profile)).not.toThrow();
  // Saved and read back, it loads to the same profile.
  expect(validateProfile(JSON.parse(JSON.stringify(profile)), model)).toEqual(profile);
}

const encode = (value: unknown) => new TextEncoder().encode(JSON.stringify(value));

// Values shaped like profiles, so that many are accepted and the limits are reached.
const often = <T,>(usual: fc.Arbitrary<T>, ...rare: fc.Arbitrary<T>[]) =>
  fc.oneof({ arbitrary: usual, weight: 6 }, ...rare.map((arbitrary) => ({ arbitrary, weight: 1 })));
const placementValue = often<unknown>(
  fc.record(
    {
      sampling: often<unknown>(fc.constantFrom("median", "point"), fc.constantFrom("mean", null)),
      saturation: often<unknown>(fc.double({ noNaN: true, noDefaultInfinity: true }), fc.constantFrom(null, "1", Infinity)),
      blackLevel: fc.double({ noNaN: true, noDefaultInfinity: true }),
      fit: often<unknown>(fc.constantFrom("contain", "cover", "stretch"), fc.constantFrom(null, "fill")),
      zoom: fc.oneof(fc.double({ noNaN: true, noDefaultInfinity: true }), fc.constant(null)),
      x: fc.integer(),
      y: fc.double({ noNaN: true, noDefaultInfinity: true }),
      mirror: fc.boolean(),
      flipY: often<unknown>(fc.boolean(), fc.constant(0)),
      trim: fc.boolean(),
      other: fc.jsonValue(),
    },
    { requiredKeys: [] },
  ),
  fc.jsonValue(),
);
const placementName = fc.oneof(
  fc.string({ maxLength: 12 }),
  fc.constantFrom("__proto__", "constructor", "prototype", "toString", "hasOwnProperty", "0", "file:a.gif:1:0"),
  fc.integer({ min: 595, max: 605 }).map((length) => "k".repeat(length)),
);
// A key-to-slot table: two keys swapped (accepted), or something arbitrary.
const mappingValue = (model: KeyboardModel) => {
  const keys = Object.keys(model.mapping);
  const swap = fc
    .tuple(fc.constantFrom(...keys), fc.constantFrom(...keys))
    .map(([a, b]) => ({ [a]: model.mapping[Number(b)], [b]: model.mapping[Number(a)] }));
  return often<unknown>(
    swap,
    fc.constant(null),
    fc.dictionary(fc.constantFrom(...keys, "999", "__proto__"), fc.integer({ min: -1, max: model.ledSlots })),
    fc.jsonValue(),
  );
};
const profileLike = (model: KeyboardModel) =>
  fc.record(
    {
      schema: often<unknown>(fc.constant(1), fc.constantFrom(2, "1", null)),
      device: often<unknown>(fc.constant(model.deviceId), fc.constantFrom("2E3C:C365", "373B:105D", null)),
      model: often<unknown>(fc.constant(model.id), fc.constantFrom("win60he", "mad60-he")),
      mapping: mappingValue(model),
      slots: fc.dictionary(fc.constantFrom(...Object.keys(model.mapping)), fc.nat({ max: model.ledSlots - 1 })),
      placements: often<unknown>(fc.dictionary(placementName, placementValue, { maxKeys: 6 }), fc.constant(null)),
    },
    { requiredKeys: ["device", "model"] },
  );

// Many runs each: generous time on a busy machine.
const PROPERTY_TIMEOUT_MS = 60_000;

describe("profile import", () => {
  it("turns arbitrary bytes into a profile or a known refusal", () => {
    fc.assert(
      fc.property(fc.uint8Array({ maxLength: 256 }), anyModel, (bytes, model) => {
        const profile = importOrRefusal(bytes, model);
        if (profile) expectLoadable(profile, model);
      }),
      { numRuns: 500 },
    );
  }, PROPERTY_TIMEOUT_MS);

  it("turns arbitrary JSON into a profile or a known refusal", () => {
    fc.assert(
      fc.property(fc.jsonValue(), anyModel, (value, model) => {
        const profile = importOrRefusal(encode(value), model);
        if (profile) expectLoadable(profile, model);
      }),
      { numRuns: 500 },
    );
  }, PROPERTY_TIMEOUT_MS);

  it("accepts only what loading accepts from profile-shaped files", () => {
    let accepted = 0;
    fc.assert(
      fc.property(
        anyModel.chain((model) => fc.tuple(fc.constant(model), profileLike(model))),
        ([model, value]) => {
          const profile = importOrRefusal(encode(value), model);
          if (!profile) return;
          accepted++;
          expectLoadable(profile, model);
        },
      ),
      { numRuns: 1000 },
    );
    // The generator must actually reach the accepting paths.
    expect(accepted).toBeGreaterThan(20);
  }, PROPERTY_TIMEOUT_MS);
});
