// The platform operations the interface calls, answered by the devhost as the program
// answers them, through the same permission check as the commands.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/devhost_fixture.h"

namespace corvessa::testing {
namespace {

struct OperationCase {
    std::string operation;
    int status;
    std::string body;
};

RawResponse call(const RunningDevhost& host, const std::string& operation, const std::string& origin = {}) {
    const std::string headers = origin.empty() ? "" : "Origin: " + origin + "\r\n";
    return round_trip(host.port, http_request("POST", "/ipc/" + operation, host.host(), "{}", headers));
}

// Run in order: start at login is switched on and off again on the way.
TEST(DevhostPlatform, AnswersThePlatformOperationsAsTheProgramDoes) {
    RunningDevhost host({"win60he"});
    const std::vector<OperationCase> cases = {
        {"app:version", 200, R"({"ok":"0.1.8"})"},
        {"event:listen", 200, R"({"ok":null})"},
        {"event:unlisten", 200, R"({"ok":null})"},
        {"updater:check", 200, R"({"ok":{"configured":false}})"},  // no feed given
        {"updater:download", 200, R"({"err":"updater:download is not available"})"},
        {"updater:install", 200, R"({"err":"updater:install is not available"})"},
        {"resources:close", 200, R"({"ok":null})"},  // the update handle, of which there is none
        {"autostart:is_enabled", 200, R"({"ok":false})"},
        {"autostart:disable", 200, R"({"ok":null})"},
        {"autostart:enable", 200, R"({"ok":null})"},
        {"autostart:enable", 200, R"({"ok":null})"},
        {"autostart:is_enabled", 200, R"({"ok":true})"},
        {"autostart:disable", 200, R"({"ok":null})"},
        {"autostart:is_enabled", 200, R"({"ok":false})"},
        // Not granted: refused before anything runs.
        {"window:show", 403, R"({"err":"operation not allowed"})"},
        {"updater:download_and_install", 403, R"({"err":"operation not allowed"})"},
        {"app:version:", 403, R"({"err":"operation not allowed"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        const RawResponse response = call(host, c.operation, host.origin());
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
    }
    // The page's transport encodes the name as a URI component.
    for (const auto& [target, status, body] : std::vector<OperationCase>{
             {"app%3Aversion", 200, R"({"ok":"0.1.8"})"},
             {"app%3aversion", 200, R"({"ok":"0.1.8"})"},
             {"hid%5Flist", 200, R"({"ok":[)"},
             {"app%3", 400, R"({"err":"malformed command name"})"},
             {"app%zzversion", 400, R"({"err":"malformed command name"})"},
             {"app%3Aversion%00", 403, R"({"err":"operation not allowed"})"},
         }) {
        SCOPED_TRACE(target);
        const RawResponse response = call(host, target, host.origin());
        EXPECT_EQ(response.status, status);
        EXPECT_TRUE(response.body.starts_with(body)) << response.body;
    }
    // A page of another site is refused on these as on every command.
    const RawResponse foreign = call(host, "autostart:enable", "http://example.test");
    EXPECT_EQ(foreign.status, 403);
    EXPECT_EQ(call(host, "autostart:is_enabled").body, R"({"ok":false})");
}

// Enabling start at login in one devhost touches neither the user's own autostart folder
// nor another devhost.
TEST(DevhostPlatform, KeepsStartAtLoginPrivateToEachDevhost) {
    const auto home = std::filesystem::temp_directory_path() /
                      ("corvessa-devhost-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::string saved_value = saved != nullptr ? saved : "";
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    {
        RunningDevhost first({"win60he"});
        RunningDevhost second({"win60he"});
        EXPECT_EQ(call(first, "autostart:enable").body, R"({"ok":null})");
        EXPECT_EQ(call(first, "autostart:is_enabled").body, R"({"ok":true})");
        EXPECT_EQ(call(second, "autostart:is_enabled").body, R"({"ok":false})");
        EXPECT_FALSE(std::filesystem::exists(home / "autostart"));
    }
    if (saved != nullptr) ::setenv("XDG_CONFIG_HOME", saved_value.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(home);
}

TEST(DevhostPlatform, WritesTheProgramsEntryAndRemovesItsFolderWithIt) {
    std::filesystem::path entry;
    {
        devhost::PrivateStartAtLogin start_at_login;
        ASSERT_TRUE(start_at_login.enable());
        entry = start_at_login.entry_path();
        EXPECT_EQ(entry.filename(), "Corvessa.desktop");
        std::ifstream file(entry);
        std::stringstream text;
        text << file.rdbuf();
        EXPECT_NE(text.str().find("\nName=Corvessa\n"), std::string::npos) << text.str();
        EXPECT_TRUE(start_at_login.is_enabled());
    }
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(std::filesystem::exists(entry.parent_path().parent_path()));
}

}  // namespace
}  // namespace corvessa::testing
