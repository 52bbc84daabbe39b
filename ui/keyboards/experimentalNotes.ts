// The experimental-support note of each model that has one, and the memory of which notes the
// user has put away for a model and device.
import { translate } from "../i18n";
import type { KeyboardModel } from "./models";

const MAD60_NOTE =
  "đang được thử nghiệm, chưa kiểm chứng trên thiết bị thật. Hãy dùng Kiểm tra LED để đối chiếu vị trí và màu phím trước khi phát GIF. Bấm Dừng trước khi đóng trang để khôi phục đèn ban đầu; nếu đèn chưa trở lại, rút/cắm cáp USB. Chưa hỗ trợ lưu hiệu ứng vào bàn phím.";

// Model id -> note (a translation key). The WIN60 HE is the one model without a note.
export const EXPERIMENTAL_NOTES: Readonly<Record<string, string>> = {
  "win68-he":
    "WIN68 HE đang thử nghiệm, chưa kiểm chứng trên thiết bị thật. Dùng chung GIF với HERO68 HE. Hãy dùng Kiểm tra LED trước khi phát GIF. Bấm Dừng để thoát đồng bộ RGB; nếu đèn chưa trở lại, mở driver AULA hoặc rút/cắm USB. Chỉ hỗ trợ bản thường qua cáp USB, chưa hỗ trợ Pro/Max/Ultra hoặc lưu hiệu ứng vào bàn phím.",
  "aula-nova75":
    "Nova75 thường đang thử nghiệm RGB qua cáp USB. Dùng Kiểm tra LED để xác minh màu và vị trí phím trước khi phát GIF. Chưa hỗ trợ Nova75 Pro, LCD hoặc lưu hiệu ứng vào bàn phím.",
  "mad60-v2-newstar":
    "MAD 60 V2 New Star (28E9:32BD / 28E9:3256) đang thử nghiệm, chưa kiểm chứng trên thiết bị thật. Dùng Kiểm tra LED trước khi phát GIF. Dừng sẽ thoát đồng bộ RGB; chưa hỗ trợ lưu hiệu ứng, remap hoặc cập nhật firmware.",
  "aula-f75":
    "Hỗ trợ F75 đang được thử nghiệm. Hãy dùng Kiểm tra LED để đối chiếu vị trí phím thật trước khi phát GIF. Hiện chưa hỗ trợ lưu hiệu ứng vào bộ nhớ F75.",
  "gravastar-k1":
    "K1 thường đang thử nghiệm, chưa kiểm chứng trên thiết bị thật hoặc firmware gốc. Hãy dùng Kiểm tra LED trước khi phát GIF. Dừng chỉ ngừng truyền màu; nếu bàn phím giữ màu cuối, dùng phím tắt hoặc driver GravaStar để chọn lại hiệu ứng. Chưa hỗ trợ đèn viền/logo hoặc lưu GIF vào bàn phím.",
  "aula-s75-pro":
    "S75 Pro đang được thử nghiệm với RGB trên phím qua cáp USB. Hãy dùng Kiểm tra LED để đối chiếu phím thật trước khi phát GIF. Chưa hỗ trợ màn hình LCD và lưu hiệu ứng vào bộ nhớ bàn phím.",
  "hero68-he":
    "HERO68 HE đang thử nghiệm, chưa kiểm chứng trên thiết bị thật. Hãy dùng Kiểm tra LED trước khi phát GIF. Màu được giảm để giữ tối đa 24 gói màu mỗi khung; màu trên phím có thể khác bản xem trước. Bấm Dừng để ngừng truyền và khôi phục đèn đã đọc; nếu chưa trở lại, mở driver AULA để chọn lại hiệu ứng. Chưa hỗ trợ lưu GIF, chỉnh điểm nhận phím hoặc Rapid Trigger.",
  "win60-se":
    "WIN60 SE đang thử nghiệm, chưa kiểm chứng trên thiết bị thật. Dùng chung layout và GIF WIN60HE; 5 LED Space phát cùng màu. Hãy bật đèn và dùng Kiểm tra LED trước khi phát GIF, nhất là 4 phím bên phải Space. Sau khi Dừng, chờ khoảng 3 giây để bàn phím trở về hiệu ứng cũ. Chưa hỗ trợ lưu hiệu ứng vào bàn phím.",
  "mad60-he-v2": MAD60_NOTE,
  "mad60-he": MAD60_NOTE,
};

// Notes that begin in lower case: the model's own name goes in front.
const NAMED_NOTES: ReadonlySet<string> = new Set(["mad60-he", "mad60-he-v2"]);

export function experimentalNote(model: Pick<KeyboardModel, "id" | "name">): string | undefined {
  const note = EXPERIMENTAL_NOTES[model.id];
  if (note === undefined) return undefined;
  const text = translate(note);
  return NAMED_NOTES.has(model.id) ? `${model.name} ${text}` : text;
}

const DISMISSED_PREFIX = "qzv:corvessa:experimental:v1:";
const DISMISSED = "1";

// Model and device both: two models that share an id are still put away separately.
export function experimentalStorageKey(model: Pick<KeyboardModel, "id" | "deviceId">): string {
  return `${DISMISSED_PREFIX}${model.id}:${model.deviceId}`;
}

// Held for the life of the interface, so that a dismissal counts even where browser storage
// cannot be read or written.
const dismissedInMemory = new Set<string>();

export function isNoteDismissed(key: string): boolean {
  if (dismissedInMemory.has(key)) return true;
  try {
    return window.localStorage.getItem(key) === DISMISSED;
  } catch {
    return false;
  }
}

export function dismissNote(key: string): void {
  dismissedInMemory.add(key);
  try {
    window.localStorage.setItem(key, DISMISSED);
  } catch {
    // Storage refused: the in-memory set still holds the dismissal.
  }
}

// Tests only: forget the in-memory dismissals.
export function forgetNoteDismissalsForTests(): void {
  dismissedInMemory.clear();
}
