// What an S75 Pro or Nova75 failure carries to go on: where the protocol was, how far the
// connection got, and what the keyboard last said to END. The tags are the exact forms the
// text layer recognises and keeps next to the translated text.

// Counts and times in the tags stay within nine digits.
const TAG_LIMIT = 999_999_999;
const ERROR_CODE = /^HID_[A-Z_]{1,28}$/;

export type Stage = "idle" | "open" | "probe" | "live" | "rgb" | "end";
export type LastIo = "idle" | "open" | "read" | "write" | "wait";
export type PageVisibility = "visible" | "hidden" | undefined;

export const tagNumber = (value: number) => Math.min(TAG_LIMIT, Math.max(0, Math.round(value)));

// An error code of the core or the facade, as the tags and the unplug reason take it.
export const isErrorCode = (text: string) => ERROR_CODE.test(text);

// The page's visibility as the texts name it.
export function visibilityWord(visibility: PageVisibility): string {
  return visibility === "visible" ? "hiện" : visibility === "hidden" ? "ẩn" : "không xác định";
}

export const tabTag = (visibility: PageVisibility) => `[tab ${visibilityWord(visibility)}]`;

// What kind of failure a text is.
export function failureSource(text: string): string {
  if (isErrorCode(text)) return text;
  if (text.includes("đã ngắt USB")) return "disconnect";
  if (text.includes("chưa phản hồi")) return "timeout";
  if (["nhịp gửi USB", "bộ định thời", "Bộ định thời"].some((part) => text.includes(part))) return "pacer";
  if (["chưa đúng giao thức", "chưa kết thúc khung RGB", "cần đủ 64 byte"].some((part) => text.includes(part))) {
    return "protocol";
  }
  if (text.includes("đã đóng") || text.includes("Đã đóng")) return "cancel";
  return "unexpected";
}

// The protocol step under way and the counts of one connection; times on the adapter's
// monotonic clock.
export class S75Trace {
  stage: Stage = "idle";
  lastIo: LastIo = "idle";
  // The RGB packet being sent (1..8), 0 otherwise.
  packet = 0;
  completedFrames = 0;
  // Bytes 1 and 3 of the last END reply of a frame.
  lastEnd = "??/??";
  connectedAt = 0;
  // Null before the first frame.
  frameStarted: number | null = null;
  // -1 until the frame's RGB data has gone out.
  dataMs = -1;
  // Frame redos since the adapter was made.
  recoveries = 0;

  // A connect begins: the counts of the last connection no longer apply.
  begin(now: number): void {
    this.completedFrames = 0;
    this.lastEnd = "??/??";
    this.connectedAt = now;
    this.stage = "open";
    this.lastIo = "open";
    this.packet = 0;
  }

  frameDone(): void {
    this.completedFrames = Math.min(TAG_LIMIT, this.completedFrames + 1);
  }

  // The tag of a failed acknowledgement: version 4 on the S75 Pro, 6 on the Nova75.
  s75Tag(version: number, reads: number, empty: boolean, bytes: number, now: number): string {
    return (
      `[S75v${version} frames=${this.completedFrames}; reads=${reads}; empty=${empty ? 1 : 0}; bytes=${bytes}; ` +
      `end=${this.lastEnd}; ms=${tagNumber(now - this.connectedAt)}]`
    );
  }

  nova75Tag(text: string, now: number): string {
    const frameMs = this.frameStarted === null ? 0 : tagNumber(now - this.frameStarted);
    const dataMs = this.dataMs < 0 ? -1 : tagNumber(this.dataMs);
    return (
      `[Nova75v9 source=${failureSource(text)}; stage=${this.stage}; io=${this.lastIo}; packet=${this.packet}; ` +
      `frames=${this.completedFrames}; ms=${tagNumber(now - this.connectedAt)}; dataMs=${dataMs}; frameMs=${frameMs}; ` +
      `recoveries=${tagNumber(this.recoveries)}; end=${this.lastEnd}]`
    );
  }
}
