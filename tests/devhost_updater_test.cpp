// The devhost's updater operations, from a release feed given as it is on its command
// line: the same core as the program's checks and verifies, and install only reports.

#include <gtest/gtest.h>

#include "support/devhost_fixture.h"
#include "support/release_keys.h"
#include "support/tls_test_server.h"

namespace corvessa::testing {
namespace {

RawResponse call(const RunningDevhost& host, const std::string& operation, const std::string& body = "{}") {
    return round_trip(host.port,
                      http_request("POST", "/ipc/" + operation, host.host(), body, "Origin: " + host.origin() + "\r\n"));
}

TEST(DevhostUpdater, ServesTheFeedThroughTheUpdaterCore) {
    const test::ReleaseKeys keys;
    test::TestWebServer releases(keys.certificate_file().string(), keys.key_file().string());
    const std::string package = "the new program";
    const std::string feed_head = R"({"version":"0.2.0","notes":"Notes","platforms":{"linux-x86_64":{"url":")" +
                                  releases.url("/corvessa") + R"(","signature":")";
    const std::string signature = keys.sign(package, "version:0.2.0 platform:linux-x86_64");
    releases.set("/latest.json", {200, {}, feed_head + signature + R"("}}})"});
    releases.set("/corvessa", {200, {}, package});

    RunningDevhost host({}, {releases.url("/latest.json"), keys.public_key(), keys.certificate_file().string()});
    EXPECT_EQ(call(host, "updater:check").body,
              R"({"ok":{"version":"0.2.0","currentVersion":"0.1.8","body":"Notes"}})");
    EXPECT_EQ(call(host, "updater:download").body, R"({"ok":null})");
    EXPECT_EQ(call(host, "updater:install", R"({"restartAfterInstall":true})").body,
              R"({"ok":{"version":"0.2.0","bytes":15,"replaced":false}})");

    // Closing the handle drops the verified package: nothing is left to install.
    EXPECT_EQ(call(host, "updater:check").status, 200);
    EXPECT_EQ(call(host, "updater:download").body, R"({"ok":null})");
    EXPECT_EQ(call(host, "resources:close", R"({"rid":1})").body, R"({"ok":null})");
    EXPECT_EQ(call(host, "updater:install").body, R"({"err":"install: there is no verified update to install"})");

    // A tampered package never reaches "ready".
    releases.set("/corvessa", {200, {}, "the bad program"});
    EXPECT_EQ(call(host, "updater:check").status, 200);
    EXPECT_EQ(call(host, "updater:download").body, R"({"err":"download: the package's signature is invalid"})");
    EXPECT_EQ(call(host, "updater:install").body, R"({"err":"install: there is no verified update to install"})");
}

}  // namespace
}  // namespace corvessa::testing
