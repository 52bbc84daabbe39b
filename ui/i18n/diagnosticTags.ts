// The bracketed diagnostic tags that the adapters and the preview engine append to a failure.
// Each pattern is the exact grammar of its producer: matched case-sensitively and as a whole, so
// any other version, field or letter case is not a tag.
const digits = "[0-9]{1,9}";
const hex = "[0-9A-F]{2}";
const endByte = `(?:${hex}|\\?\\?)`;

export const previewTag =
  "\\[Previewv1 source=(?:Error|TypeError|RangeError|InvalidStateError|SecurityError|unknown); " +
  `mode=(?:none|gif|solid|calibration); frame=(?:-1|${digits}); frames=${digits}\\]`;

export const nova75Tag =
  "\\[Nova75v[789] source=(?:HID_[A-Z_]{1,28}|disconnect|timeout|pacer|protocol|cancel|unexpected); " +
  "stage=(?:idle|open|probe|live|rgb|end); io=(?:idle|open|read|write|wait); packet=[0-8]; " +
  `frames=${digits}; ms=${digits}(?:; dataMs=(?:-1|${digits}); frameMs=${digits})?(?:; recoveries=${digits})?; ` +
  `end=${endByte}/${endByte}\\]`;

export const s75BaseText =
  "(?:S75 Pro chưa kết thúc khung RGB\\. Hãy kết nối lại\\.|" +
  `Phản hồi S75 Pro chưa đúng giao thức\\. Hãy kết nối lại\\. \\[lệnh ${hex}; phản hồi ${hex}; trạng thái ${hex}\\])`;

export const tabTag = "\\[tab (?:ẩn|hiện|không xác định)\\]";

export const s75Tag =
  `\\[S75v[3-6] frames=${digits}; reads=[1-8]; empty=[01]; bytes=(?:64|65); end=${endByte}/${endByte}; ms=${digits}\\]`;

const ledCount = "(?:[0-9]{1,3}|\\?)";
const idWord = "[0-9A-F?]{4}";

export const newStarIdentityTag =
  `\\[bytes=[0-9]{1,10}; valid=${idWord}; pid=${idWord}; leds=${ledCount}; keys=${ledCount}; type=${ledCount}\\]`;
