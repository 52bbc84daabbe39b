// A GIF whose frames are each a whole width x height picture from 23 bytes: a graphic control
// extension, an image descriptor and LZW data of "clear, 1, end" (the decoder fills the rest).
// 1,500 frames of 4000 x 4000 take 35 KB. Plain JavaScript, so that the browser tests, which run
// in Node, make the same bytes as the interface's tests.

const le16 = (v) => [v & 0xff, (v >> 8) & 0xff];

export function frameBomb(frames = 1500, width = 4000, height = 4000) {
  const head = [0x47, 0x49, 0x46, 0x38, 0x39, 0x61, ...le16(width), ...le16(height), 0x80, 0, 0, 0, 0, 0, 255, 255, 255];
  const frame = [
    0x21, 0xf9, 4, 0x04, ...le16(2), 0, 0,
    0x2c, 0, 0, 0, 0, ...le16(width), ...le16(height), 0, 2, 2, 0x4c, 0x01, 0,
  ];
  const bytes = new Uint8Array(head.length + frame.length * frames + 1);
  bytes.set(head);
  for (let i = 0; i < frames; i += 1) bytes.set(frame, head.length + i * frame.length);
  bytes[bytes.length - 1] = 0x3b;
  return bytes;
}
