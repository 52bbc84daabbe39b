#include <gtest/gtest.h>

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/linux/desktop_entry.h"
#include "platform/linux/end_signals.h"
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

// Hand-overs as the program receives them: on the hand-over thread, queued for the test.
class Received {
public:
    SingleInstance::Deliver deliver() {
        return [this](SecondLaunch launch) {
            {
                std::lock_guard lock(mutex_);
                launches_.push_back(std::move(launch));
            }
            changed_.notify_all();
        };
    }
    std::optional<SecondLaunch> wait(std::size_t index, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, limit, [&] { return launches_.size() > index; })) return std::nullopt;
        return launches_[index];
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return launches_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SecondLaunch> launches_;
};

int connect_to(const fs::path& socket) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits until the other side closes the connection; the time it took, or none.
std::optional<std::chrono::milliseconds> wait_for_close(int fd, std::chrono::milliseconds limit) {
    const auto started = std::chrono::steady_clock::now();
    pollfd watched{fd, POLLIN, 0};
    char byte;
    if (::poll(&watched, 1, static_cast<int>(limit.count())) == 1 && ::recv(fd, &byte, 1, 0) <= 0) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    }
    return std::nullopt;
}

TEST(SingleInstance, SecondLaunchReachesTheFirst) {
    const fs::path folder = fresh_folder("instance");
    Received received;  // outlives the hand-over thread
    SingleInstance first(folder, "app.corvessa.test");
    ASSERT_EQ(first.acquire({}).value(), SingleInstance::Role::Primary);
    EXPECT_FALSE(first.acquire({}));  // once only
    ASSERT_TRUE(first.serve(received.deliver()));

    SingleInstance second(folder, "app.corvessa.test");
    const SecondLaunch launch{{"--flag", "a file with spaces", "ünïcode"}, "/home/someone"};
    ASSERT_EQ(second.acquire(launch).value(), SingleInstance::Role::Secondary);
    EXPECT_FALSE(second.serve(received.deliver()));

    const auto got = received.wait(0, 2s);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->arguments, launch.arguments);
    EXPECT_EQ(got->working_directory, launch.working_directory);

    struct stat info {};
    ASSERT_EQ(::stat((folder / "app.corvessa.test.sock").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A peer that dribbles one byte every 1.5 s, one that sends too much, one that sends
// nonsense: none of them holds up the main loop or a real second launch, and the slow
// one is dropped when the one deadline for its whole message has passed.
TEST(SingleInstance, MisbehavingPeersHoldUpNothing) {
    const fs::path folder = fresh_folder("peers");
    // As the program does: the launch is posted to the main loop.
    struct Shown {
        std::atomic<int> count{0};
        std::chrono::steady_clock::time_point at;
    };
    // Shared with each posted showing, which may still wait in the main context when the test
    // ends: a later test that turns the loop must not run it against this test's stack.
    const auto shown = std::make_shared<Shown>();
    SingleInstance first(folder, "app.corvessa.test");
    ASSERT_EQ(first.acquire({}).value(), SingleInstance::Role::Primary);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    ASSERT_TRUE(first.serve([shown](SecondLaunch) {
        g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            +[](gpointer data) -> gboolean {
                auto& shown = **static_cast<std::shared_ptr<Shown>*>(data);
                shown.at = std::chrono::steady_clock::now();
                shown.count++;
                return G_SOURCE_REMOVE;
            },
            new std::shared_ptr<Shown>(shown), +[](gpointer data) { delete static_cast<std::shared_ptr<Shown>*>(data); });
    }));

    std::optional<std::chrono::milliseconds> slow_dropped, large_dropped, nonsense_closed;
    std::thread slow([&] {
        const int fd = connect_to(first.socket_path());
        const auto connected = std::chrono::steady_clock::now();
        const std::string message = encode_second_launch({{"slow"}, "/"});
        for (std::size_t i = 0; i < 4; ++i) {  // 6 s at most: well past the deadline
            ::send(fd, &message[i], 1, MSG_NOSIGNAL);
            if (wait_for_close(fd, 1500ms)) {
                slow_dropped = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                     connected);
                break;
            }
        }
        ::close(fd);
    });
    std::thread large([&] {
        const int fd = connect_to(first.socket_path());
        const std::string flood(kMaxHandOverBytes + 1, 'x');
        ::send(fd, flood.data(), flood.size(), MSG_NOSIGNAL);
        large_dropped = wait_for_close(fd, 3000ms);
        ::close(fd);
    });
    std::thread nonsense([&] {
        const int fd = connect_to(first.socket_path());
        ::send(fd, "not a launch\n", 13, MSG_NOSIGNAL);
        nonsense_closed = wait_for_close(fd, 3000ms);
        ::close(fd);
    });

    // The main loop keeps turning meanwhile, and a real launch half a second in is shown
    // at once.
    std::chrono::steady_clock::time_point second_sent;
    std::thread second([&] {
        std::this_thread::sleep_for(500ms);
        second_sent = std::chrono::steady_clock::now();
        SingleInstance later(folder, "app.corvessa.test");
        EXPECT_EQ(later.acquire({{"real"}, "/"}).value(), SingleInstance::Role::Secondary);
    });
    struct Ticks {
        std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
        std::chrono::steady_clock::duration longest{};
    } ticks;
    // Removed once the loop has run: left in the main context, it would write to this test's
    // stack whenever a later test turns the loop.
    const guint ticking = g_timeout_add(
        20,
        +[](gpointer data) -> gboolean {
            auto* ticks = static_cast<Ticks*>(data);
            const auto now = std::chrono::steady_clock::now();
            ticks->longest = std::max(ticks->longest, now - ticks->last);
            ticks->last = now;
            return G_SOURCE_CONTINUE;
        },
        &ticks);
    g_timeout_add(
        3500, +[](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        loop);
    g_main_loop_run(loop);
    g_source_remove(ticking);
    slow.join();
    large.join();
    nonsense.join();
    second.join();
    g_main_loop_unref(loop);

    EXPECT_LT(ticks.longest, 500ms);
    EXPECT_EQ(shown->count.load(), 1);  // the real launch only
    EXPECT_LT(shown->at - second_sent, 500ms);
    ASSERT_TRUE(slow_dropped);
    EXPECT_GE(*slow_dropped, kHandOverDeadline - 100ms);
    EXPECT_LT(*slow_dropped, kHandOverDeadline + 1000ms);
    ASSERT_TRUE(large_dropped);
    EXPECT_LT(*large_dropped, 1000ms);
    ASSERT_TRUE(nonsense_closed);
    EXPECT_LT(*nonsense_closed, 1000ms);
}

// The process ends through _Exit: the exit paths remove the socket themselves, and only
// when it is still the one this instance bound.
TEST(SingleInstance, SocketRemovedOnlyWhileItIsOurs) {
    const fs::path folder = fresh_folder("unlink");
    const fs::path socket = folder / "app.corvessa.test.sock";
    {
        SingleInstance first(folder, "app.corvessa.test");
        ASSERT_EQ(first.acquire({}).value(), SingleInstance::Role::Primary);
        ASSERT_TRUE(fs::exists(socket));
        first.remove_socket();
        EXPECT_FALSE(fs::exists(socket));
    }
    {
        SingleInstance first(folder, "app.corvessa.test");
        ASSERT_EQ(first.acquire({}).value(), SingleInstance::Role::Primary);
        fs::remove(socket);
        std::ofstream(socket) << "someone else's";
        first.remove_socket();
        EXPECT_TRUE(fs::exists(socket));
    }
    EXPECT_TRUE(fs::exists(socket));  // nor by the destructor
    {
        Received received;
        SingleInstance first(folder, "app.corvessa.test");
        ASSERT_EQ(first.acquire({}).value(), SingleInstance::Role::Primary);  // a stale file is replaced
        ASSERT_TRUE(first.serve(received.deliver()));
    }
    EXPECT_FALSE(fs::exists(socket));  // the destructor removes its own
    EXPECT_FALSE(decode_second_launch("not json"));
    EXPECT_FALSE(decode_second_launch(R"({"arguments":[1],"cwd":"/"})"));
    EXPECT_TRUE(decode_second_launch(R"({"arguments":[],"cwd":"/"})"));
}

// A launch between the first instance's lock and its bind waits for the socket, briefly.
TEST(SingleInstance, LaunchInTheGapBeforeTheBind) {
    const fs::path folder = fresh_folder("gap");
    const fs::path socket = folder / "app.corvessa.test.sock";
    const int lock = ::open((folder / "app.corvessa.test.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

    // Nobody ever listens: the launch gives up after a bounded wait.
    {
        SingleInstance second(folder, "app.corvessa.test");
        const auto started = std::chrono::steady_clock::now();
        const auto role = second.acquire({});
        const auto waited = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(role);
        EXPECT_EQ(role.error(), "Unable to reach the running instance");
        EXPECT_GE(waited, kConnectRetryLimit - 50ms);
        EXPECT_LT(waited, kConnectRetryLimit + 1s);
    }

    // The holder binds 300 ms later: the launch arrives.
    std::string arrived;
    std::thread holder([&] {
        std::this_thread::sleep_for(300ms);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener, 1), 0);
        const int peer = ::accept(listener, nullptr, nullptr);
        char chunk[256];
        ssize_t n;
        while ((n = ::recv(peer, chunk, sizeof chunk, 0)) > 0) arrived.append(chunk, static_cast<std::size_t>(n));
        ::close(peer);
        ::close(listener);
    });
    SingleInstance second(folder, "app.corvessa.test");
    EXPECT_EQ(second.acquire({{"--late"}, "/"}).value(), SingleInstance::Role::Secondary);
    holder.join();
    EXPECT_EQ(arrived, encode_second_launch({{"--late"}, "/"}));
    ::close(lock);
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

// A logout, a shutdown, `kill`: the main loop hears of every signal, even of several that
// came before it turned, so that a second signal during the quit always ends the program at
// once, however busy the loop was when the signals came.
TEST(EndSignals, EverySignalReachesTheMainLoopEvenWhenSeveralComeBeforeItTurns) {
    int heard = 0;
    watch_end_signals([&heard] { ++heard; });
    // Raised on this thread: each one's handler has run before the next is raised.
    for (const int signal_number : {SIGTERM, SIGTERM, SIGHUP, SIGINT, SIGINT}) ASSERT_EQ(::raise(signal_number), 0);
    EXPECT_EQ(heard, 0) << "heard outside the main loop";
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (heard < 5 && std::chrono::steady_clock::now() < deadline) {
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
    }
    // A few more turns: nothing is heard twice.
    for (int turn = 0; turn < 10; ++turn) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(heard, 5);
}

}  // namespace
}  // namespace corvessa::linux_platform
