// What the update controller needs from the platform's updater: a check that yields a handle for
// a newer version (or nothing), and on that handle download, install and close.

// Download progress as the platform reports it: "Started" once (the size when announced), then
// "Progress" per piece received. Other kinds may appear and are ignored by the controller.
export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null | undefined } }
  | { event: "Progress"; data: { chunkLength: number } };

export interface UpdateHandle {
  readonly version: string;
  // The release notes of the offered version, as plain text.
  readonly body: string | undefined;
  // Settles once the package is downloaded and its signature verified.
  download(onEvent: (event: DownloadEvent) => void, options: { timeout: number }): Promise<void>;
  install(options: { restartAfterInstall: boolean }): Promise<void>;
  // Releases the handle; it can neither download nor install afterwards.
  close(): Promise<void>;
}

export interface CheckOptions {
  timeout: number;
  headers: Record<string, string>;
}

// What a check yields in a build that has no update feed at all: there is nothing to ask.
export const UPDATES_NOT_CONFIGURED = "not-configured";

export interface PlatformUpdater {
  // Nothing when the feed offers no newer version.
  check(options: CheckOptions): Promise<UpdateHandle | typeof UPDATES_NOT_CONFIGURED | undefined>;
}
