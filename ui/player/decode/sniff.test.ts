import { describe, expect, it } from "vitest";
import { sniffImageType } from "./sniff";

const bytes = (...parts: (string | number[])[]): Uint8Array =>
  new Uint8Array(parts.flatMap((part) => (typeof part === "string" ? [...part].map((c) => c.charCodeAt(0)) : part)));

describe("sniffImageType", () => {
  it.each([
    ["GIF87a", bytes("GIF87a", [0, 0]), "image/gif"],
    ["GIF89a", bytes("GIF89a"), "image/gif"],
    ["PNG", bytes([137], "PNG\r\n"), "image/png"],
    ["JPEG", bytes([255, 216, 255]), "image/jpeg"],
    ["WebP", bytes("RIFF", [1, 2, 3, 4], "WEBPVP8 "), "image/webp"],
    ["BMP", bytes("BM", [0, 0]), "image/bmp"],
  ])("%s", (_, data, type) => {
    expect(sniffImageType(data)).toBe(type);
  });

  it.each([
    ["a text file", bytes("hello, world")],
    ["an empty file", bytes()],
    ["GIF88a", bytes("GIF88a")],
    ["a RIFF that is not WebP", bytes("RIFF", [0, 0, 0, 0], "WAVE")],
    ["a PNG signature without its first byte", bytes("PNG\r\n")],
    ["a lone 255", bytes([255])],
  ])("refuses %s", (_, data) => {
    expect(() => sniffImageType(data)).toThrow("Hãy chọn ảnh GIF, PNG, JPG, WebP hoặc BMP.");
  });
});
