// The bounds that keep a decoded picture's memory small, and the texts of the refusals.

/** Largest picture file, read or downloaded: 40 MiB. */
export const MAX_FILE_BYTES = 41_943_040;
/** Most frames an animation may hold. */
export const MAX_FRAMES = 1_500;
/** Most pixels (width x height) of the picture itself, before any reduction. */
export const MAX_PICTURE_PIXELS = 16_000_000;
/** Bytes that all the working-size frames of one animation may take together, at 4 bytes per pixel. */
export const FRAME_PIXEL_BUDGET_BYTES = 67_108_864;
export const WORKING_MAX_WIDTH = 640;
export const WORKING_MAX_HEIGHT = 320;
/** Shortest frame, in ms; shorter ones are stretched to this. */
export const MIN_FRAME_MS = 20;
/** How long a frame lasts when the file gives it no duration, in microseconds. */
export const DEFAULT_FRAME_US = 100_000;
/**
 * Most pixels the decoder may handle over all frames of one picture (for each frame the larger of
 * the screen and the frame itself). Decoding time has two parts. Unpacking the LZW data costs in
 * proportion to the bytes present, which the file limit bounds: 40 MiB of dense frames take some
 * seconds. Composing each frame onto the screen and scaling the screen down cost its area
 * whatever its bytes: a few dozen bytes of LZW data stand for a whole 4000 x 4000 frame. This
 * bound is on the second part. 2^30 holds 1,500 frames of the catalogue's 900 x 341 twice over,
 * or 67 frames of the largest picture; the heaviest picture it admits, a file full of dense
 * frames included, decodes in WebKitGTK within 30 s (bench/decode-stall), while 1,500 frames of
 * 4000 x 4000 in 35 KB would take minutes.
 */
export const MAX_DECODE_PIXELS = 1_073_741_824;
/** A still picture taken by the still-image path shows as one frame of this many ms. */
export const STILL_FRAME_MS = 1_000;

// Translation keys: the text layer shows them in the user's language.
export const UNSUPPORTED_TYPE_TEXT = "Hãy chọn ảnh GIF, PNG, JPG, WebP hoặc BMP.";
export const FILE_TOO_LARGE_TEXT = "Ảnh cần nhỏ hơn 40 MB.";
export const NO_ANIMATION_DECODER_TEXT = "Trình duyệt chưa hỗ trợ đọc ảnh động. Hãy cập nhật Chrome hoặc Edge.";
export const PICTURE_TOO_LARGE_TEXT = "Kích thước ảnh quá lớn. Hãy thu nhỏ ảnh trước khi chọn.";
export const DECODE_WORK_TEXT =
  "Ảnh động quá nặng: số khung hình nhân kích thước khung vượt giới hạn. Hãy giảm số khung hình hoặc thu nhỏ ảnh.";
export const FRAME_COUNT_TEXT = "GIF cần có từ 1 đến 1.500 khung hình.";
export const DOWNLOAD_TOO_LARGE_TEXT = "GIF cần nhỏ hơn 40 MB.";
