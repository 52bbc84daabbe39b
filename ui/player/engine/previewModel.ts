import type { LedMapping, Rgb } from "../../keyboards/models";
import type { DecodedAnimation } from "../decode";
import type { Placement } from "../placement";

// What the LEDs show: "none" leaves them undriven.
export type PreviewMode = "none" | "gif" | "solid" | "calibration";

// The workspace's state as the engine reads it. The workspace hands over a fresh record on each
// of its redraws; fields are compared by identity, so an equal copy of an array counts as a
// change.
export interface PreviewModel {
  animation: DecodedAnimation | null;
  placement: Placement;
  // Key id -> LED slot: the profile's table.
  mapping: LedMapping;
  // Percent, 0..100, on sampled and solid colours.
  brightness: number;
  // Factor on the passing of animation time, 0.25..3.
  speed: number;
  playing: boolean;
  mode: PreviewMode;
  // The solid test colour.
  color: Rgb;
  // The LED slot under test in calibration, or null.
  slot: number | null;
  // The key being calibrated.
  selectedKey: number;
  // The preview shows the image inside the key cells; false shows flat key colours.
  imageView: boolean;
}

export const PREVIEW_MODEL_FIELDS = [
  "animation",
  "placement",
  "mapping",
  "brightness",
  "speed",
  "playing",
  "mode",
  "color",
  "slot",
  "selectedKey",
  "imageView",
] as const satisfies readonly (keyof PreviewModel)[];

export function sameModelFields(a: PreviewModel, b: PreviewModel): boolean {
  return PREVIEW_MODEL_FIELDS.every((field) => a[field] === b[field]);
}
