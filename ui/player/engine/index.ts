export { dragOffset, keyStep, wheelPixels, wheelZoom } from "./alignmentInput";
export { FRAME_CACHE_BYTES, FrameColorCache } from "./frameColorCache";
export { KeyboardPreview, type KeyboardPreviewProps } from "./KeyboardPreview";
export { PLAYBACK_CLOCK_NAME, PLAYBACK_CLOCK_URL, startPlaybackClock, type StopClock } from "./playbackClock";
export { PreviewEngine, type PreviewConnection, type PreviewOperations, type PreviewSurface } from "./previewEngine";
export type { PreviewMode, PreviewModel } from "./previewModel";
export { FailureLatch, renderErrorTag } from "./renderFailure";
