// The listener side of a stand-in for the page's EventSource: listeners by event type, and an
// event's data handed to the listeners of its type.
import type { EventSourceLike } from "../bridge/transports";

type MessageListener = (event: MessageEvent) => void;

export abstract class EventSourceListeners implements EventSourceLike {
  private readonly listeners = new Map<string, Set<MessageListener>>();

  addEventListener(type: string, listener: MessageListener) {
    if (!this.listeners.has(type)) this.listeners.set(type, new Set());
    this.listeners.get(type)?.add(listener);
  }

  removeEventListener(type: string, listener: MessageListener) {
    this.listeners.get(type)?.delete(listener);
  }

  abstract close(): void;

  listenerCount(): number {
    let count = 0;
    for (const set of this.listeners.values()) count += set.size;
    return count;
  }

  // The listeners of `type` when the event arrives receive it; one added meanwhile waits for the
  // next event.
  protected deliver(type: string, data: string) {
    for (const listener of [...(this.listeners.get(type) ?? [])]) listener(new MessageEvent(type, { data }));
  }
}
