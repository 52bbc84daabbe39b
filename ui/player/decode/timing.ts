import {
  DEFAULT_FRAME_US,
  FRAME_PIXEL_BUDGET_BYTES,
  MIN_FRAME_MS,
  WORKING_MAX_HEIGHT,
  WORKING_MAX_WIDTH,
} from "./limits";

/** A frame's display time in ms from the decoder's microseconds (null: the file gives none). */
export function frameDurationMs(durationUs: number | null): number {
  return Math.max(MIN_FRAME_MS, (durationUs ?? DEFAULT_FRAME_US) / 1000);
}

export interface WorkingSize {
  readonly width: number;
  readonly height: number;
}

// w x s lands a hair below the whole number when the width or height bound is the one that holds
// (1077 x (640 / 1077) is 639.9999...); this tolerance keeps such a side at 640 instead of 639.
const ROUNDING_TOLERANCE = 1e-9;

/**
 * The reduced size the frames are kept at: within 640 x 320 and, over n frames, within the
 * frame pixel budget; never enlarged.
 */
export function workingSize(width: number, height: number, frameCount: number): WorkingSize {
  const scale = Math.min(
    1,
    WORKING_MAX_WIDTH / width,
    WORKING_MAX_HEIGHT / height,
    Math.sqrt(FRAME_PIXEL_BUDGET_BYTES / (4 * frameCount * width * height)),
  );
  return {
    width: Math.max(1, Math.floor(width * scale + ROUNDING_TOLERANCE)),
    height: Math.max(1, Math.floor(height * scale + ROUNDING_TOLERANCE)),
  };
}

/**
 * Reports decoding progress in whole percent, each value once and in increasing order; nothing
 * before the first frame is done.
 */
export function createProgressReporter(frameCount: number, onProgress: (percent: number) => void) {
  let last: number | null = null;
  return (framesDone: number): void => {
    // Integer arithmetic: 29 / 100 x 100 in floating point is 28.999...
    const percent = Math.floor((framesDone * 100) / frameCount);
    if (percent === last) return;
    last = percent;
    onProgress(percent);
  };
}
