// Stand-ins for the personal GIF library until it lands: its panel renders nothing and storing a
// GIF is refused, so the rest of the workspace works and can be tested.

export interface PersonalGif {
  readonly id: string;
  readonly title: string;
  readonly file: File;
  readonly width: number;
  readonly height: number;
  readonly model: string;
  readonly createdAt: number;
}

export function PersonalGifLibrary(_props: {
  revision: unknown;
  disabled: boolean;
  selectedKey: string | undefined;
  onSelect: (file: File) => void;
}) {
  return null;
}

export function validateGifTitle(text: string): string {
  const title = text.trim();
  if (title.length < 1 || title.length > 100) throw new Error("Tên GIF cần có từ 1 đến 100 ký tự.");
  return title;
}

export async function addPersonalGif(_file: File, _title: string, _width: number, _height: number, _model: string): Promise<PersonalGif> {
  throw new Error("Không lưu được GIF trên máy. Hãy kiểm tra dung lượng trống và thử lại.");
}

export function personalGifToFile(record: PersonalGif): File {
  return new File([record.file], `${record.title}.gif`, { type: "image/gif", lastModified: record.createdAt });
}
