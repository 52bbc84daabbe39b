#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "config/permissions.h"

namespace corvessa {
namespace {

const std::vector<std::string> commands = {
    "desktop_exit",   "desktop_hide",         "hid_close",         "hid_diagnostic_descriptor", "hid_diagnostic_list",
    "hid_list",       "hid_open",             "hid_read_feature",  "hid_stop_stream",           "hid_write",
    "hid_write_feature", "hid_write_nova_frame", "hid_write_paced", "open_contact_link", "open_report_issue",
};

const std::vector<std::string> platform_services = {
    "app:version",    "autostart:is_enabled", "autostart:enable", "autostart:disable", "updater:check",
    "updater:download", "updater:install",    "resources:close",  "event:listen",      "event:unlisten",
};

std::vector<std::string> sorted(std::vector<std::string> list) {
    std::ranges::sort(list);
    return list;
}

TEST(PermissionManifest, AllowAndDenyPerCommandAndTheTwoGroups) {
    const auto manifest = make_own_permission_manifest();
    EXPECT_EQ(manifest.key, "__app-acl__");
    EXPECT_FALSE(manifest.default_permission);
    ASSERT_EQ(manifest.permissions.size(), 32u);

    struct Case {
        const char* identifier;
        std::vector<std::string> allow;
        std::vector<std::string> deny;
    };
    const Case cases[] = {
        {"allow-hid-write-nova-frame", {"hid_write_nova_frame"}, {}},
        {"deny-hid-write-nova-frame", {}, {"hid_write_nova_frame"}},
        {"allow-hid-write-paced", {"hid_write_paced"}, {}},
        {"deny-hid-write-paced", {}, {"hid_write_paced"}},
        {"allow-desktop-exit", {"desktop_exit"}, {}},
        {"deny-open-report-issue", {}, {"open_report_issue"}},
        {"allow-hid-diagnostic-descriptor", {"hid_diagnostic_descriptor"}, {}},
        {"hid-streaming",
         {"hid_list", "hid_open", "hid_write", "hid_close", "hid_write_feature", "hid_write_nova_frame",
          "hid_write_paced", "hid_read_feature", "hid_stop_stream"},
         {}},
        {"hid-diagnostics", {"hid_diagnostic_list", "hid_diagnostic_descriptor"}, {}},
    };
    for (const auto& c : cases) {
        const auto* permission = manifest.find(c.identifier);
        ASSERT_NE(permission, nullptr) << c.identifier;
        EXPECT_EQ(permission->allow, c.allow) << c.identifier;
        EXPECT_EQ(permission->deny, c.deny) << c.identifier;
    }
    for (const auto& command : commands) {
        auto name = command;
        std::ranges::replace(name, '_', '-');
        EXPECT_NE(manifest.find("allow-" + name), nullptr) << name;
        EXPECT_NE(manifest.find("deny-" + name), nullptr) << name;
    }
    EXPECT_EQ(manifest.find("allow-hid_list"), nullptr);
}

TEST(CommandAllowlist, OwnCommandsAndTheServicesTheInterfaceUsesForMainOnly) {
    const auto allowlist = resolve_command_allowlist(make_own_permission_manifest());
    auto expected = commands;
    expected.insert(expected.end(), platform_services.begin(), platform_services.end());
    EXPECT_EQ(sorted(allowlist.allowed), sorted(expected));
    EXPECT_TRUE(allowlist.denied.empty());
    EXPECT_EQ(allowlist.window_label, "main");
}

class InvocationCheck : public ::testing::Test {
protected:
    const CommandAllowlist allowlist = resolve_command_allowlist(make_own_permission_manifest());
    const nlohmann::json no_args = nlohmann::json::object();
    static constexpr std::string_view desktop_origin = "corvessa://app";
    static constexpr std::string_view devhost_origin = "http://127.0.0.1:4711";
};

TEST_F(InvocationCheck, EveryGrantedOperationPassesFromMainOnOurOrigin) {
    auto all = commands;
    all.insert(all.end(), platform_services.begin(), platform_services.end());
    for (const auto& operation : all) {
        EXPECT_TRUE(check_invocation(allowlist, operation, no_args, {"main", "corvessa://app/index.html"}, desktop_origin))
            << operation;
        EXPECT_TRUE(check_invocation(allowlist, operation, no_args, {"main", "http://127.0.0.1:4711"}, devhost_origin))
            << operation;
    }
}

TEST_F(InvocationCheck, RefusesWhatIsNotGranted) {
    const char* refused[] = {
        "",                               // absent
        "HID_LIST", "hid_list ", "Hid_open",  // not the name, byte for byte
        "hid-list", "allow-hid-list",
        "desktop-quit", "hid-input",      // events the core emits, never the page
        "event:emit", "event:emit_to",
        "updater:download_and_install",
        "window:show", "window:hide", "window:close", "window:create", "webview:create",
        "app:exit", "app:hide", "app:set_theme",
        "fs:read_file", "path:resolve",
    };
    for (const auto* operation : refused) {
        EXPECT_EQ(check_invocation(allowlist, operation, no_args, {"main", "corvessa://app/"}, desktop_origin),
                  std::unexpected(PermissionRefusal::UnknownOperation))
            << operation;
    }
}

TEST_F(InvocationCheck, RefusesOtherWindows) {
    for (const auto* label : {"", "Main", "main ", "main2", "settings"}) {
        EXPECT_EQ(check_invocation(allowlist, "hid_list", no_args, {label, "corvessa://app/"}, desktop_origin),
                  std::unexpected(PermissionRefusal::WrongWindow))
            << label;
    }
}

TEST_F(InvocationCheck, RefusesPagesOfAnotherOrigin) {
    struct Case {
        const char* page;
        std::string_view own;
    };
    const Case cases[] = {
        {"https://example.com/", desktop_origin},
        {"corvessa://app.example.com/index.html", desktop_origin},
        {"corvessa://ap/", desktop_origin},
        {"corvessa:app/index.html", desktop_origin},
        {"file:///index.html", desktop_origin},
        {"about:blank", desktop_origin},
        {"null", devhost_origin},
        {"", devhost_origin},
        {"http://127.0.0.1:47110/", devhost_origin},
        {"http://127.0.0.1:471/", devhost_origin},
        {"http://127.0.0.1:4711@example.com/", devhost_origin},
        {"http://localhost:4711/", devhost_origin},
        {"https://127.0.0.1:4711/", devhost_origin},
        {"corvessa://app/index.html", devhost_origin},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check_invocation(allowlist, "hid_write", no_args, {"main", c.page}, c.own),
                  std::unexpected(PermissionRefusal::ForeignOrigin))
            << c.page;
    }
}

TEST_F(InvocationCheck, OriginComparisonIgnoresCaseAndEverythingAfterTheAuthority) {
    EXPECT_TRUE(check_invocation(allowlist, "hid_list", no_args, {"main", "CORVESSA://App/x?y#z"}, desktop_origin));
    EXPECT_TRUE(check_invocation(allowlist, "hid_list", no_args, {"main", "http://127.0.0.1:4711/?q"}, devhost_origin));
}

TEST_F(InvocationCheck, DeniedTableWinsOverTheGrant) {
    auto denying = allowlist;
    denying.denied.push_back("hid_write");
    EXPECT_EQ(check_invocation(denying, "hid_write", no_args, {"main", "corvessa://app/"}, desktop_origin),
              std::unexpected(PermissionRefusal::UnknownOperation));
    EXPECT_TRUE(check_invocation(denying, "hid_list", no_args, {"main", "corvessa://app/"}, desktop_origin));
}

// A paced frame sends what lone writes of its kind would, so besides its own entry it needs the
// grant of "hid_write" (output reports) or "hid_write_feature" (feature reports): a grant that
// refuses the lone write refuses the paced frame of that kind, and only that kind.
TEST_F(InvocationCheck, PacedFrameNeedsTheGrantOfTheLoneWriteOfItsKind) {
    struct Case {
        const char* denied;   // by the denied table
        const char* missing;  // not granted at all
        const char* args;
        bool allowed;
    };
    const char* output = R"({"session":1,"reportId":1,"feature":false,"reports":[[1]],"waits":[0],"echo":0})";
    const char* feature = R"({"session":1,"reportId":0,"feature":true,"reports":[[1]],"waits":[0],"echo":0})";
    const Case cases[] = {
        {nullptr, nullptr, output, true},
        {nullptr, nullptr, feature, true},
        {"hid_write", nullptr, output, false},
        {"hid_write", nullptr, feature, true},
        {"hid_write_feature", nullptr, feature, false},
        {"hid_write_feature", nullptr, output, true},
        {nullptr, "hid_write", output, false},
        {nullptr, "hid_write_feature", feature, false},
        {nullptr, "hid_write_feature", output, true},
        {"hid_write_paced", nullptr, output, false},
        // Not a plain boolean: the call is refused for its arguments later, but only ever on a
        // grant that holds both kinds.
        {"hid_write", nullptr, R"({"feature":1})", false},
        {"hid_write_feature", nullptr, "{}", false},
        {nullptr, nullptr, R"({"feature":"true"})", true},
    };
    const auto names = [](const char* name, std::string_view operation) { return name && name == operation; };
    for (const auto& c : cases) {
        auto grant = allowlist;
        if (c.denied) grant.denied.emplace_back(c.denied);
        if (c.missing) std::erase(grant.allowed, c.missing);
        const auto checked = check_invocation(grant, "hid_write_paced", nlohmann::json::parse(c.args),
                                              {"main", "corvessa://app/"}, desktop_origin);
        SCOPED_TRACE(std::string(c.denied ? "denied " : c.missing ? "not granted " : "full grant ") +
                     (c.denied ? c.denied : c.missing ? c.missing : "") + ", " + c.args);
        if (c.allowed) {
            EXPECT_TRUE(checked);
        } else {
            EXPECT_EQ(checked, std::unexpected(PermissionRefusal::UnknownOperation));
        }
        // The lone writes themselves are judged by their own entries only.
        EXPECT_EQ(check_invocation(grant, "hid_write", no_args, {"main", "corvessa://app/"}, desktop_origin).has_value(),
                  !names(c.denied, "hid_write") && !names(c.missing, "hid_write"));
    }
}

TEST(AppContext, AssemblesConfigurationManifestAndGrant) {
    const auto context = build_app_context(embedded_asset_table());
    EXPECT_EQ(context.assets, &embedded_asset_table());
    EXPECT_EQ(context.identity.version, "0.1.8");
    ASSERT_EQ(context.manifests.size(), 1u);
    EXPECT_EQ(context.manifests[0].key, "__app-acl__");
    EXPECT_EQ(sorted(context.allowlist.allowed), sorted(resolve_command_allowlist(context.manifests[0]).allowed));
    EXPECT_EQ(context.config.windows.at(0).label, context.allowlist.window_label);
}

}  // namespace
}  // namespace corvessa
