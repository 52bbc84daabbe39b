// An update handle whose download and install the test settles by hand.
import { vi } from "vitest";
import { deferred } from "../testing/deferred";
import type { DownloadEvent, UpdateHandle } from "./platformUpdater";

export function fakeUpdateHandle(version = "0.2.0", body: string | undefined = "Faster frames.\nFewer bugs.") {
  const download = deferred<void>();
  const install = deferred<void>();
  let onEvent: (event: DownloadEvent) => void = () => {};
  const handle = {
    version,
    body,
    download: vi.fn((listener: (event: DownloadEvent) => void, _options: { timeout: number }) => {
      onEvent = listener;
      return download.promise;
    }),
    install: vi.fn((_options: { restartAfterInstall: boolean }) => install.promise),
    close: vi.fn(async () => {}),
  } satisfies UpdateHandle;
  return { handle, download, install, emit: (event: DownloadEvent) => onEvent(event) };
}
