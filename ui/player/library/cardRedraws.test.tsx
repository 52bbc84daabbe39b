// A keystroke in a library's search redraws the cards whose visibility it changes, not the whole
// grid: each card holds a thumbnail canvas, and a grid drawn again on every keystroke holds up the
// page while the keyboard streams. The thumbnail stands in as a counter of its card's renders.
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { localeStore } from "../../i18n";
import { WIN60_MODEL } from "../../keyboards/models";
import { GifLibrary } from "./GifLibrary";
import { PersonalGifLibrary } from "./PersonalGifLibrary";
import { runPersonalTransaction, type PersonalGif } from "./personalStore";
import { useFreshIndexedDb } from "./testing/personalDb";

const renders = new Map<string, number>();
vi.mock("./GifThumbnail", () => ({
  GifThumbnail: ({ item }: { item: { title: string } }) => {
    renders.set(item.title, (renders.get(item.title) ?? 0) + 1);
    return <span>{item.title}</span>;
  },
}));

const catalogEntry = (filename: string, title: string) => ({
  filename,
  title,
  description: "",
  tags: [],
  width: 900,
  height: 300,
  bytes: 1000,
});
const CATALOG = {
  version: 1,
  items: [catalogEntry("a.gif", "Cầu vồng"), catalogEntry("b.gif", "Sóng biển"), catalogEntry("c.gif", "Ngọn lửa")],
};
const personal = (id: string, title: string, createdAt: number): PersonalGif => ({
  id,
  title,
  file: new File(["GIF89a-bytes"], `${id}.gif`, { type: "image/gif", lastModified: 5 }),
  width: 900,
  height: 300,
  model: "win60he",
  createdAt,
});

beforeEach(() => {
  renders.clear();
  useFreshIndexedDb();
  vi.stubGlobal("fetch", vi.fn(async () => new Response(JSON.stringify(CATALOG))));
});
afterEach(() => {
  cleanup();
  localeStore.current = undefined;
  vi.unstubAllGlobals();
});

const loaded = () => waitFor(() => expect(document.querySelector(".animate-spin")).toBeNull());
const since = (before: Map<string, number>) =>
  Object.fromEntries([...renders].map(([title, count]) => [title, count - (before.get(title) ?? 0)]).filter(([, count]) => count !== 0));

// Each keystroke, with the cards that must be drawn again for it.
const KEYSTROKES: readonly [text: string, redrawn: readonly string[]][] = [
  ["s", ["Cầu vồng", "Ngọn lửa"]], // hides the two without an s
  ["so", []], // the same cards stay shown
  ["son", []],
  ["", ["Cầu vồng", "Ngọn lửa"]], // shows them again
];

describe("a search keystroke redraws only the cards it hides or shows", () => {
  it.each([
    [
      "built-in library",
      "Tìm GIF",
      async () => {
        render(<GifLibrary keyboard={WIN60_MODEL} disabled={false} onSelect={() => {}} />);
      },
    ],
    [
      "personal library",
      "Tìm GIF cá nhân",
      async () => {
        await Promise.all(
          [personal("a", "Cầu vồng", 1), personal("b", "Sóng biển", 2), personal("c", "Ngọn lửa", 3)].map((record) =>
            runPersonalTransaction("readwrite", (gifs) => gifs.put(record)),
          ),
        );
        render(<PersonalGifLibrary revision={0} disabled={false} onSelect={() => {}} />);
      },
    ],
  ])("%s", async (_name, label, show) => {
    await show();
    await loaded();
    await waitFor(() => expect(renders.size).toBe(3));
    const search = screen.getByLabelText(label);
    for (const [text, redrawn] of KEYSTROKES) {
      const before = new Map(renders);
      fireEvent.change(search, { target: { value: text } });
      expect(Object.keys(since(before)).sort(), `after typing "${text}"`).toEqual([...redrawn].sort());
    }
  });
});
