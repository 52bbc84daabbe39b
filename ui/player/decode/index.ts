export { closeAnimation, decodeImage } from "./decodeImage";
export { createBrowserPlatform, type BrowserPlatformOptions } from "./browserPlatform";
export { decodeFirstFrame, scaledHeight } from "./firstFrame";
export { computeTrimBounds } from "./trimBounds";
export { readBodyWithLimit } from "./readBody";
export { sniffImageType, type ImageType } from "./sniff";
export { frameDurationMs, workingSize, createProgressReporter, type WorkingSize } from "./timing";
export {
  readDeclaredPicture,
  readPictureHeader,
  refuseDeclaredPicture,
  refuseFrameCount,
  refuseHeavyPicture,
  refuseOversizedPicture,
  type PictureHeader,
} from "./pictureHeader";
export { UnreadableImageError } from "./unreadable";
export * from "./limits";
export type {
  AnimationFrame,
  AnimationSource,
  DecodePlatform,
  DecodedAnimation,
  DecodedPicture,
  ImageFileRecord,
  TrimBounds,
  WorkingCanvas,
} from "./types";
