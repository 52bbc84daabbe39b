#pragma once

#include <vector>

#include "config/app_config.h"
#include "config/embedded_assets.h"
#include "config/permissions.h"

namespace corvessa {

// Built once at start-up, read-only afterwards: shared by window creation, the permission
// check, asset serving and the updater.
struct AppContext {
    AppConfig config;
    AppIdentity identity;
    const EmbeddedAssetTable* assets = nullptr;
    std::vector<PermissionManifest> manifests;  // the program's own manifest
    CommandAllowlist allowlist;
};

AppContext build_app_context(const EmbeddedAssetTable& assets);

}  // namespace corvessa
