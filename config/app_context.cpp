/*
 * Assembles the start-up context. assets points at the caller's table, which must outlive the
 * context, and the allowlist is resolved from the one manifest.
 */
#include "config/app_context.h"

namespace corvessa {

AppContext build_app_context(const EmbeddedAssetTable& assets) {
    AppContext context;
    context.config = make_app_config();
    context.identity = make_app_identity();
    context.assets = &assets;
    context.manifests.push_back(make_own_permission_manifest());
    context.allowlist = resolve_command_allowlist(context.manifests.front());
    return context;
}

}  // namespace corvessa
