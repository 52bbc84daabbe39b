// Stand-ins for the GIF libraries until they land: the panels render nothing and storing a
// personal GIF is refused, so the rest of the workspace works and can be tested.
import type { ReactNode } from "react";
import type { KeyboardModel } from "../../keyboards/models";

export interface CatalogItem {
  readonly filename: string;
  readonly title: string;
  readonly description: string;
  readonly tags: readonly string[];
  readonly width: number;
  readonly height: number;
  readonly bytes: number;
  readonly models: readonly string[];
}

export interface PersonalGif {
  readonly id: string;
  readonly title: string;
  readonly file: File;
  readonly width: number;
  readonly height: number;
  readonly model: string;
  readonly createdAt: number;
}

export function GifLibrary(props: {
  keyboard: KeyboardModel;
  disabled: boolean;
  selectedKey: string | undefined;
  onSelect: (item: CatalogItem) => void;
  children?: ReactNode;
}) {
  return <>{props.children}</>;
}

export function PersonalGifLibrary(_props: {
  revision: unknown;
  disabled: boolean;
  selectedKey: string | undefined;
  onSelect: (file: File) => void;
}) {
  return null;
}

export function gifFitsModel(item: CatalogItem, model: string): boolean {
  return item.models.includes(model);
}

export function catalogGifUrl(filename: string): string {
  return `/keyboard-config/gifs/${encodeURIComponent(filename)}`;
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
