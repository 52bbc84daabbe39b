#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/linux/desktop_entry.h"
#include "platform/linux/single_instance.h"
#include "platform/linux/url_opener.h"

namespace corvessa::linux_platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path fresh_folder(const std::string& name) {
    const fs::path folder = fs::temp_directory_path() / ("corvessa-test-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

std::string read_file(const fs::path& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), {}};
}

TEST(DesktopEntry, ExecArgumentQuoting) {
    struct Case {
        const char* path;
        const char* exec;
    };
    const Case cases[] = {
        {"/usr/bin/corvessa", R"("/usr/bin/corvessa")"},
        {"/home/an user/Corvessa App/corvessa", R"("/home/an user/Corvessa App/corvessa")"},
        {"/opt/100%/corvessa", R"("/opt/100%%/corvessa")"},
        {"/opt/$HOME/corvessa", R"("/opt/\\$HOME/corvessa")"},
        {"/opt/a\"b`c/corvessa", R"("/opt/a\\"b\\`c/corvessa")"},
        {"/opt/back\\slash/corvessa", R"("/opt/back\\\\slash/corvessa")"},
    };
    for (const auto& c : cases) EXPECT_EQ(quote_exec_argument(c.path), c.exec) << c.path;
}

TEST(DesktopEntry, EnableReadBackDisable) {
    const fs::path folder = fresh_folder("autostart") / "autostart";
    const Autostart autostart(folder, "Corvessa", "/home/an user/100% $x/corvessa");
    EXPECT_FALSE(autostart.is_enabled());
    ASSERT_TRUE(autostart.enable());
    EXPECT_EQ(autostart.entry_path(), folder / "Corvessa.desktop");
    const std::string text = read_file(autostart.entry_path());
    EXPECT_NE(text.find("\nName=Corvessa\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nExec=\"/home/an user/100%% \\\\$x/corvessa\"\n"), std::string::npos) << text;
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\n"));
    EXPECT_TRUE(autostart.is_enabled());

    // A user who switched the entry off in their desktop's settings.
    std::ofstream(autostart.entry_path(), std::ios::app) << "Hidden=true\n";
    EXPECT_FALSE(autostart.is_enabled());
    ASSERT_TRUE(autostart.enable());
    EXPECT_TRUE(autostart.is_enabled());

    ASSERT_TRUE(autostart.disable());
    EXPECT_FALSE(fs::exists(autostart.entry_path()));
    EXPECT_FALSE(autostart.is_enabled());
    EXPECT_TRUE(autostart.disable());  // nothing to remove is fine
}

TEST(SingleInstance, SecondLaunchReachesTheFirst) {
    const fs::path folder = fresh_folder("instance");
    SingleInstance first(folder, "app.corvessa.test");
    ASSERT_EQ(first.acquire({}).value(), SingleInstance::Role::Primary);
    EXPECT_GE(first.listen_fd(), 0);
    EXPECT_TRUE(::fcntl(first.listen_fd(), F_GETFD) & FD_CLOEXEC);

    SingleInstance second(folder, "app.corvessa.test");
    const SecondLaunch launch{{"--flag", "a file with spaces", "ünïcode"}, "/home/someone"};
    ASSERT_EQ(second.acquire(launch).value(), SingleInstance::Role::Secondary);
    EXPECT_EQ(second.listen_fd(), -1);

    const auto received = first.accept_one();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->arguments, launch.arguments);
    EXPECT_EQ(received->working_directory, launch.working_directory);

    struct stat info {};
    ASSERT_EQ(::stat((folder / "app.corvessa.test.sock").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(SingleInstance, StaleSocketIsReplacedAndBadMessagesIgnored) {
    const fs::path folder = fresh_folder("stale");
    std::ofstream(folder / "app.corvessa.test.sock") << "left behind";
    SingleInstance first(folder, "app.corvessa.test");
    ASSERT_EQ(first.acquire({}).value(), SingleInstance::Role::Primary);
    EXPECT_FALSE(decode_second_launch("not json"));
    EXPECT_FALSE(decode_second_launch(R"({"arguments":[1],"cwd":"/"})"));
    EXPECT_TRUE(decode_second_launch(R"({"arguments":[],"cwd":"/"})"));
}

TEST(SingleInstance, PrivateRuntimeFolderWhenUnset) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string restore = saved != nullptr ? saved : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    const auto folder = runtime_directory();
    if (!restore.empty()) ::setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
    ASSERT_TRUE(folder) << folder.error();
    struct stat info {};
    ASSERT_EQ(::lstat(folder->c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// The system's handler is replaced by a stub that records its arguments after a
// pause: the call must return before the stub has even started writing.
TEST(ExternalLinks, HandOverToTheDefaultHandler) {
    const fs::path root = fresh_folder("links");
    const fs::path record = root / "arguments";
    const fs::path stub = root / "stub-handler";
    std::ofstream(stub) << "#!/bin/sh\nsleep 1\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << record << "\n";
    fs::permissions(stub, fs::perms::owner_all);
    fs::create_directories(root / "data/applications");
    std::ofstream(root / "data/applications/corvessa-stub.desktop")
        << "[Desktop Entry]\nType=Application\nName=Stub\nExec=" << stub.string()
        << " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/mailto;\n";
    fs::create_directories(root / "config");
    std::ofstream(root / "config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=corvessa-stub.desktop\n"
           "x-scheme-handler/mailto=corvessa-stub.desktop\n";
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (root / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (root / "config").c_str(), 1);

    const std::string url = "https://corvessa.app/report?a=1&b=$HOME;echo";
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(open_external_link(url));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 800ms);
    for (int i = 0; i < 100 && read_file(record).empty(); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(read_file(record), url + "\n");  // one argument, untouched by any shell

    const auto unknown = open_external_link("corvessa-no-handler:thing");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "Unable to open external link");
}

}  // namespace
}  // namespace corvessa::linux_platform
