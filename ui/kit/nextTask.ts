// Runs `run` in a task of its own, after the tasks already waiting on this thread (painting,
// input, timers): work that need not share the task that asked for it, so that neither holds the
// page for the length of both. Gives the cancel operation.
//
// A message task, not a timer: timers are clamped when nested and held back in a hidden page,
// where the window sits in the tray and the keyboard still streams.
export function nextTask(run: () => void): () => void {
  if (typeof MessageChannel !== "function") {
    const timer = setTimeout(run, 0);
    return () => clearTimeout(timer);
  }
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    channel.port1.close();
    run();
  };
  channel.port2.postMessage(null);
  return () => channel.port1.close();
}
