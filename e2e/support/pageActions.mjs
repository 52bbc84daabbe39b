// What a person does on the interface, done from a test through `page.evaluate`, in any engine.
import assert from "node:assert/strict";

// The benches wait through here too.
export { until } from "./waits.mjs";

// Runs in the page: waits until `selector` matches an element (with text matching `text`, and
// enabled when asked), then clicks it when asked. The page looks every 25 ms, `timeout` ms of
// looking in all, in slices of at most 10 s: a single evaluate stays far from its own limit
// however slowly a busy machine runs the page.
export async function waitInPage(page, selector, { text, enabled = false, click = false, timeout = 15_000 } = {}) {
  let found = null;
  for (let left = timeout; found === null && left > 0; left -= 10_000) {
    found = await page.evaluate(
      async ([selector, text, enabled, click, timeout]) => {
        const pick = () =>
          [...document.querySelectorAll(selector)].find(
            (element) =>
              (text === null || new RegExp(text).test(element.textContent ?? "")) && (!enabled || !element.disabled),
          );
        for (let waited = 0; waited < timeout; waited += 25) {
          const element = pick();
          if (element) {
            if (click) element.click();
            return element.textContent;
          }
          await new Promise((resolve) => setTimeout(resolve, 25));
        }
        return null;
      },
      [selector, text ?? null, enabled, click, Math.min(left, 10_000)],
    );
  }
  assert.notEqual(found, null, `${selector}${text ? ` /${text}/` : ""} did not appear`);
  return found;
}

// Runs in the page: sets a file on the file input `selector` the way a picker would and tells the
// page it changed. The file's content is fetched from `source` (a path of the page's origin), is
// `text`, or is `bytes` (a Uint8Array, handed over in Base64).
export async function chooseFile(page, selector, { source = null, text = null, bytes = null, name, type }) {
  const base64 = bytes === null ? null : Buffer.from(bytes).toString("base64");
  const count = await page.evaluate(
    async ([selector, source, text, base64, name, type]) => {
      const input = document.querySelector(selector);
      // Decoded by index: a string iterated a character at a time leaves megabytes of garbage
      // for the page's collector, whose pauses would then land in whatever the test measures.
      const decode = (text) => {
        const binary = atob(text);
        const bytes = new Uint8Array(binary.length);
        for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
        return bytes;
      };
      const body =
        base64 !== null
          ? new Blob([decode(base64)])
          : source === null
            ? new Blob([text])
            : await (await fetch(source)).blob();
      const transfer = new DataTransfer();
      transfer.items.add(new File([body], name, { type, lastModified: Date.now() }));
      input.files = transfer.files;
      // Counted before the change: the page empties the input once it took the file.
      const count = input.files.length;
      input.dispatchEvent(new Event("change", { bubbles: true }));
      return count;
    },
    [selector, source, text, base64, name, type],
  );
  assert.equal(count, 1);
}

// Runs in the page: presses the button labelled `label` and catches the download that it starts,
// returning the link's file name and the content of the object its URL stands for, read in the
// page. The click on the link is cancelled, so that nothing is saved on the machine.
export async function catchDownload(page, label) {
  return page.evaluate(async (label) => {
    const blobs = new Map();
    const createObjectURL = URL.createObjectURL;
    URL.createObjectURL = (object) => {
      const url = createObjectURL.call(URL, object);
      blobs.set(url, object);
      return url;
    };
    let caught;
    const link = new Promise((resolve) => (caught = resolve));
    const onClick = (event) => {
      const anchor = event.target instanceof Element ? event.target.closest("a[download]") : null;
      if (!anchor) return;
      event.preventDefault();
      caught(anchor);
    };
    document.addEventListener("click", onClick, true);
    try {
      const button = [...document.querySelectorAll("button")].find((element) => element.textContent.trim() === label);
      button.click();
      let timer;
      const anchor = await Promise.race([link, new Promise((resolve) => (timer = setTimeout(() => resolve(null), 15_000)))]);
      clearTimeout(timer);
      if (!anchor) throw new Error(`${label} started no download within 15 s`);
      const blob = blobs.get(anchor.href);
      if (!blob) throw new Error(`the download link ${anchor.href} is not an object URL made by the page`);
      return { name: anchor.download, type: blob.type, text: await blob.text() };
    } finally {
      document.removeEventListener("click", onClick, true);
      URL.createObjectURL = createObjectURL;
    }
  }, label);
}

// The colours of the lit LEDs: slots without a key of their own stay dark.
export function litColours(leds) {
  return new Set(leds.filter((colour) => colour !== "#000000"));
}
