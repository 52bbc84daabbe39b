/*
 * Checks that make_app_config and make_app_identity return fixed values: the identity, a single
 * window with its sizes and a policy string. It also checks that updater settings taken from the
 * build keep a bounded shape. Finally it checks that complete_content_security_policy adds a nonce
 * to style-src and appends a script-src built from hashes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/app_config.h"

namespace corvessa {
namespace {

TEST(AppConfig, IdentityAndTheOneWindow) {
    const auto config = make_app_config();
    EXPECT_EQ(config.product_name, "Corvessa");
    EXPECT_EQ(config.version, "0.1.8");
    EXPECT_EQ(config.identifier, "app.corvessa.desktop");
    // ASSERT rather than EXPECT, so that windows[0] below is never read from an empty vector.
    ASSERT_EQ(config.windows.size(), 1u);
    const auto& window = config.windows[0];
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.url, "index.html");
    EXPECT_EQ(window.title, "Corvessa");
    EXPECT_EQ(window.width, 1280);
    EXPECT_EQ(window.height, 900);
    EXPECT_EQ(window.min_width, 800);
    EXPECT_EQ(window.min_height, 600);
    EXPECT_EQ(window.background_rgba, 0x111113FFu);
    EXPECT_EQ(config.content_security_policy,
              "default-src 'self'; img-src 'self' blob: data:; style-src 'self' 'unsafe-inline'; worker-src 'self'; "
              "connect-src 'self'");
}

TEST(AppConfig, ReportedIdentity) {
    const auto identity = make_app_identity();
    EXPECT_EQ(identity.name, "Corvessa");
    EXPECT_EQ(identity.version, "0.1.8");
    // The three numeric parts are compared in one assertion by wrapping them in vectors; they must
    // match the dotted version string, so "0.1.8" gives 0, 1 and 8.
    EXPECT_EQ((std::vector<std::uint32_t>{identity.major, identity.minor, identity.patch}),
              (std::vector<std::uint32_t>{0, 1, 8}));
    EXPECT_EQ(identity.author, "");
    EXPECT_EQ(identity.description, "");
}

TEST(AppConfig, UpdaterSettingsComeFromTheBuild) {
    const auto updater = make_app_config().updater;
    EXPECT_EQ(updater.install_mode, "basicUi");
    // Updater values come from the build, so an unconfigured build passes with no endpoint; any
    // endpoint present must be an https URL ending in /latest.json.
    EXPECT_LE(updater.endpoints.size(), 1u);
    for (const auto& endpoint : updater.endpoints) {
        EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
        EXPECT_TRUE(endpoint.ends_with("/latest.json")) << endpoint;
    }
    // An empty key is accepted alongside the one fixed length, so builds without an updater key
    // still pass.
    EXPECT_TRUE(updater.pubkey.empty() || updater.pubkey.size() == 152u) << updater.pubkey;
}

TEST(ContentSecurityPolicy, CompletedWithNonceAndScriptHashes) {
    const std::vector<std::string_view> hashes = {"'sha256-A'", "'sha256-B'", "'sha256-C'"};
    // The nonce is appended inside the existing style-src directive rather than added as a second
    // one, and script-src comes last: 'self' followed by the hashes in the order given.
    EXPECT_EQ(complete_content_security_policy(configured_content_security_policy, hashes, "n0nce"),
              "default-src 'self'; img-src 'self' blob: data:; style-src 'self' 'unsafe-inline' 'nonce-n0nce'; "
              "worker-src 'self'; connect-src 'self'; script-src 'self' 'sha256-A' 'sha256-B' 'sha256-C'");
    // When the policy has no style-src, a new one holding only the nonce is appended before
    // script-src; with no hashes, script-src is just 'self'.
    EXPECT_EQ(complete_content_security_policy("default-src 'self'", {}, "n"),
              "default-src 'self'; style-src 'nonce-n'; script-src 'self'");
}

}  // namespace
}  // namespace corvessa
