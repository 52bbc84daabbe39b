// The program's one update controller, over the platform updater of the host.
import { invoke, isDesktopShell, listen } from "../bridge/bridge";
import { createBridgeUpdater } from "./bridgeUpdater";
import { CHECK_HEADERS, CHECK_TIMEOUT_MS, UpdateController } from "./updateController";

const platformUpdater = createBridgeUpdater({ invoke, listen });

export const updateController = new UpdateController(isDesktopShell, () =>
  platformUpdater.check({ timeout: CHECK_TIMEOUT_MS, headers: { ...CHECK_HEADERS } }),
);
