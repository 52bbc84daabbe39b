// In the page: the program's decode worker given a built-in GIF, as the page gives it a picture.
// What came back: { kind: "done", frames, width, height, bitmaps } or the worker's other answer.
export async function decodeBuiltInGifInWorker() {
  const file = await (await fetch("/keyboard-config/demo_position.gif")).blob();
  const worker = new Worker("/keyboard-config/decode-worker.js");
  const answer = await new Promise((resolve) => {
    const timer = setTimeout(() => resolve({ kind: "silent" }), 20_000);
    worker.onerror = () => {
      clearTimeout(timer);
      resolve({ kind: "error" });
    };
    worker.onmessage = ({ data }) => {
      if (data.kind === "progress") return;
      clearTimeout(timer);
      resolve(data);
    };
    worker.postMessage({ kind: "animation", file, name: "demo_position.gif" });
  });
  worker.terminate();
  if (answer.kind !== "done") return answer;
  const { frames, width, height } = answer.animation;
  const bitmaps = frames.every((frame) => frame.bitmap instanceof ImageBitmap && frame.bitmap.width > 0);
  for (const frame of frames) frame.bitmap.close();
  return { kind: "done", frames: frames.length, width, height, bitmaps };
}
