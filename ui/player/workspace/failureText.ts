import { describeError, translate } from "../../i18n";

// The failure's own text in the current language; the step's fallback when it carries none.
export function failureText(error: unknown, fallback: string): string {
  const message =
    error instanceof Error || (typeof DOMException !== "undefined" && error instanceof DOMException)
      ? error.message
      : typeof error === "string"
        ? error
        : "";
  return message ? describeError(message) : translate(fallback);
}

// An abort (a newer choice, the workspace closing) ends silently.
export function isAbort(error: unknown, signal: AbortSignal): boolean {
  return signal.aborted || (error instanceof DOMException && error.name === "AbortError");
}
