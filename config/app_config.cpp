/*
 * Builds the application's fixed settings and identity from the header's constants and the
 * build-defined updater values, and completes the configured content security policy for one
 * response. complete_content_security_policy splits the policy at semicolons and adds a nonce
 * source to "style-src", creating that directive if it is missing. It then appends a "script-src"
 * directive made of 'self' followed by the script hashes.
 */
#include "config/app_config.h"

#include <algorithm>

// The updater's endpoint and public key belong to whoever publishes releases: they are build
// settings (see CMakeLists.txt), never literals here.
#ifndef CORVESSA_UPDATER_ENDPOINT
#error "CORVESSA_UPDATER_ENDPOINT must be defined by the build"
#endif
#ifndef CORVESSA_UPDATER_PUBKEY
#error "CORVESSA_UPDATER_PUBKEY must be defined by the build"
#endif

namespace corvessa {

AppConfig make_app_config() {
    AppConfig config;
    config.product_name = product_name;
    config.version = app_version;
    config.identifier = app_identifier;
    // The single window carries main_window_label ("main"), the label that the command allowlist's
    // window check expects.
    config.windows.push_back(WindowSettings{
        .label = std::string(main_window_label),
        .url = "index.html",
        .title = std::string(product_name),
        .width = 1280,
        .height = 900,
        .min_width = 800,
        .min_height = 600,
        .background_rgba = 0x111113FFu,
    });
    config.content_security_policy = configured_content_security_policy;
    std::string endpoint = CORVESSA_UPDATER_ENDPOINT;
    // An empty endpoint from the build adds nothing, which leaves the updater with no endpoints.
    if (!endpoint.empty()) config.updater.endpoints.push_back(std::move(endpoint));
    config.updater.pubkey = CORVESSA_UPDATER_PUBKEY;
    config.updater.install_mode = "basicUi";
    return config;
}

AppIdentity make_app_identity() {
    // The numeric parts repeat app_version "0.1.8" as literals and are not parsed from it.
    return AppIdentity{
        .name = std::string(product_name),
        .version = std::string(app_version),
        .major = 0,
        .minor = 1,
        .patch = 8,
        .author = {},
        .description = {},
    };
}

namespace {

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    // An empty or all-blank segment gives an empty view, which the caller skips.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string_view directive_name(std::string_view directive) {
    // The name is the text before the first space; when there is no space, find returns npos and
    // min keeps the whole directive.
    return directive.substr(0, std::min(directive.find(' '), directive.size()));
}

}  // namespace

std::string complete_content_security_policy(std::string_view configured,
                                             std::span<const std::string_view> script_hashes,
                                             std::string_view style_nonce) {
    std::vector<std::string> directives;
    // The condition start <= size lets the segment after the last ';' be read; a trailing ';' sets
    // start to size+1 and ends the loop. For example, "a; b" yields "a" and then "b".
    for (std::size_t start = 0; start <= configured.size();) {
        auto end = configured.find(';', start);
        if (end == std::string_view::npos) end = configured.size();
        if (const auto directive = trim(configured.substr(start, end - start)); !directive.empty()) {
            directives.emplace_back(directive);
        }
        start = end + 1;
    }

    const std::string nonce_source = "'nonce-" + std::string(style_nonce) + "'";
    // Only the first directive named "style-src" receives the nonce.
    auto style = std::ranges::find_if(directives, [](const std::string& d) { return directive_name(d) == "style-src"; });
    if (style != directives.end()) {
        *style += ' ' + nonce_source;
    } else {
        directives.push_back("style-src " + nonce_source);
    }

    std::string script = "script-src 'self'";
    // For example, hashes A and B give "script-src 'self' A B"; with no hashes the directive is
    // just "script-src 'self'".
    for (const auto hash : script_hashes) (script += ' ') += hash;
    directives.push_back(std::move(script));

    // Directives are rejoined with "; ", so the result neither starts nor ends with a separator.
    std::string policy;
    for (const auto& directive : directives) {
        if (!policy.empty()) policy += "; ";
        policy += directive;
    }
    return policy;
}

}  // namespace corvessa
