// The models the picker offers and how two model records are told apart.
import { keyboardModels, type KeyboardModel } from "../keyboards/models";

// Two records share an id (the two New Star keyboards), so the device id is part of the key.
export function modelKey(model: Pick<KeyboardModel, "id" | "deviceId">): string {
  return `${model.id}:${model.deviceId}`;
}

// Every model record in the collection's (alphabetical) order.
export const selectableKeyboards: readonly KeyboardModel[] = Object.values(keyboardModels).filter(
  (value): value is KeyboardModel => typeof value === "object" && value !== null && "ledSlots" in value,
);
