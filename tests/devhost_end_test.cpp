// The devhost's end, as SIGTERM, SIGHUP and SIGINT run it: the keyboard's release goes out
// before the exit report is written, and every call in flight gets its answer first.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "hid/session.h"
#include "shell/updater_operations.h"
#include "support/devhost_fixture.h"
#include "support/release_keys.h"

namespace corvessa::testing {
namespace {

using namespace std::chrono_literals;

// The exit report of the devhost ended in this test, in a file of its own.
class ExitReport {
public:
    ExitReport()
        : path_(std::filesystem::temp_directory_path() /
                ("corvessa-exit-report-" + std::to_string(::getpid()))) {
        std::filesystem::remove(path_);
        ::setenv("CORVESSA_SIM_EXIT_REPORT", path_.c_str(), 1);
    }
    ~ExitReport() {
        ::unsetenv("CORVESSA_SIM_EXIT_REPORT");
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    ExitReport(const ExitReport&) = delete;
    ExitReport& operator=(const ExitReport&) = delete;

    std::string text() const {
        std::ifstream file(path_);
        std::stringstream content;
        content << file.rdbuf();
        return content.str();
    }

private:
    std::filesystem::path path_;
};

// The threads of this process that carry `name`, read from the kernel's own list.
std::size_t threads_named(std::string_view name) {
    std::size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) ++count;
    }
    return count;
}

// The devhost's end (its signals): the open session closes with its release, a request
// waiting for an updater call that may take many minutes is answered at once, and the call's
// thread (inside libcurl, waiting on a host that never answers) is gone when the end returns,
// so that nothing of it is left when the process exits and tears libcurl and OpenSSL down.
TEST(DevhostShutDown, ReleasesTheKeyboardAndAnswersAWaitingUpdaterCallAtOnce) {
    // A feed host that takes the connection and never answers.
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
    const test::ReleaseKeys keys;
    RunningDevhost host({"win60he"},
                        {"https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/latest.json", keys.public_key(), ""});

    const auto id = ipc_json(host, "hid_list", nlohmann::json::object())["ok"][0]["id"];
    const auto session = ipc_json(host, "hid_open", {{"id", id}})["ok"];
    const nlohmann::json on = {{"session", session}, {"reportId", 1}, {"data", kWin60ModeOn}};
    ASSERT_EQ(ipc_json(host, "hid_write", on), nlohmann::json({{"ok", nullptr}}));
    ASSERT_EQ(sim_state(host), "software-lighting");

    auto check = std::async(std::launch::async, [&] {
        auto answer = round_trip(host.port, http_request("POST", "/ipc/updater:check", host.host(), "{}"));
        return std::pair(std::move(answer), std::chrono::steady_clock::now());
    });
    // The check waits on the network, inside libcurl, once the host has its connection and the
    // first bytes of its TLS handshake (the set-up before them is the processor's work, which a
    // busy machine may stretch); the host then keeps silent until the end.
    pollfd incoming{silent, POLLIN, 0};
    ASSERT_EQ(::poll(&incoming, 1, 30'000), 1);
    const int connection = ::accept4(silent, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(connection, 0);
    pollfd hello{connection, POLLIN, 0};
    ASSERT_EQ(::poll(&hello, 1, 30'000), 1);
    ASSERT_EQ(check.wait_for(0s), std::future_status::timeout);
    ASSERT_EQ(threads_named(kUpdaterStepThreadName), 1u);
    const auto start = std::chrono::steady_clock::now();
    host.handler().shut_down();
    EXPECT_EQ(threads_named(kUpdaterStepThreadName), 0u);
    EXPECT_EQ(sim_state(host), "own-lighting");
    ASSERT_EQ(check.wait_for(2s), std::future_status::ready);
    const auto [answer, answered_at] = check.get();
    EXPECT_LT(answered_at - start, 2s);
    EXPECT_EQ(answer.body, R"({"err":"updater:check: the devhost is ending"})");
    EXPECT_EQ(ipc_json(host, "hid_open", {{"id", id}}), nlohmann::json({{"err", "the devhost is ending"}}));
    ::close(connection);
    ::close(silent);
}

// A WIN60 HE streaming with a full queue behind its current frame: each frame call the
// devhost has taken is answered before it ends (carried out, or the code of a session
// that closed under it), and the release that gives the keyboard its own lighting back
// has gone out when the exit report is written.
TEST(DevhostShutDown, AnswersEveryFrameCallInFlightAndReleasesTheWin60HeBeforeTheExitReport) {
    const ExitReport report;
    RunningDevhost host({"win60he"});
    const auto id = ipc_json(host, "hid_list", nlohmann::json::object())["ok"][0]["id"];
    const auto session = ipc_json(host, "hid_open", {{"id", id}})["ok"];
    ASSERT_EQ(ipc_json(host, "hid_write", {{"session", session}, {"reportId", 1}, {"data", kWin60ModeOn}}),
              nlohmann::json({{"ok", nullptr}}));
    std::this_thread::sleep_for(60ms);  // the keyboard's wait after switching to software lighting

    // One frame: eight packets of the frame's bytes, 2 ms apart.
    nlohmann::json reports = nlohmann::json::array();
    for (int index = 0; index < 8; ++index) {
        const int size = index < 7 ? 54 : 18;
        auto packet = win60_body({0x0f, 0x00, 0x00, index, size});
        std::fill_n(packet.begin() + 5, size, 0x33);
        reports.push_back(packet);
    }
    const nlohmann::json frame = {
        {"session", session}, {"reportId", 1}, {"feature", false}, {"reports", reports}, {"waits", std::vector(8, 2)}, {"echo", 0}};
    // One frame being sent, sixteen queued behind it, one more than the queue holds.
    std::vector<std::unique_ptr<Connection>> calls;
    for (int i = 0; i < 18; ++i) {
        calls.push_back(std::make_unique<Connection>(host.port));
        ASSERT_TRUE(calls.back()->send_all(http_request("POST", "/ipc/hid_write_paced", host.host(), frame.dump())));
    }
    // Until the first frame has gone out whole (the mode switch and its eight packets), however
    // slowly a loaded machine serves the calls: the end must begin behind a frame carried out.
    const auto sent = [&] {
        const auto log = round_trip(host.port, http_request("GET", "/sim/win60he/log", host.host()));
        return nlohmann::json::parse(log.body).size();
    };
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (sent() < 9) {
        ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the first frame never went out";
        std::this_thread::sleep_for(1ms);
    }

    const auto start = std::chrono::steady_clock::now();
    host.end();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    int carried_out = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const RawResponse answer = read_response(*calls[i], 5s);
        ASSERT_NE(answer.status, 0) << "call " << i << " was not answered";
        const auto body = nlohmann::json::parse(answer.body);
        if (answer.status == 503) {
            // Taken only once the end had begun.
            EXPECT_EQ(body, nlohmann::json({{"err", "the devhost is ending"}})) << "call " << i;
            continue;
        }
        EXPECT_EQ(answer.status, 200) << "call " << i;
        if (body.contains("ok")) {
            EXPECT_EQ(body, nlohmann::json({{"ok", nullptr}})) << "call " << i;
            ++carried_out;
        } else {
            EXPECT_TRUE(body.at("err").get<std::string>().starts_with("HID_")) << "call " << i << ": " << body;
        }
    }
    EXPECT_GT(carried_out, 0);
    EXPECT_EQ(report.text(), "win60he own-lighting\n");
}

// An S75 Pro left after LIVE and the first of a frame's eight RGB packets: its release
// finishes the frame (the seven packets left, with their keys unlit) and sends END, all
// before the exit report is written. END shows the frame, so the keyboard ends in software
// lighting; without it, it would still wait mid-frame, in its own.
TEST(DevhostShutDown, FinishesAnS75ProFrameWithEndBeforeTheExitReport) {
    const ExitReport report;
    RunningDevhost host({"s75pro"});
    const auto id = ipc_json(host, "hid_list", nlohmann::json::object())["ok"][0]["id"];
    const auto session = ipc_json(host, "hid_open", {{"id", id}})["ok"];
    ASSERT_TRUE(session.is_number());
    const auto command = [](int code, int mark) {
        std::vector<int> body(64, 0);
        body[0] = 0x04;
        body[1] = code;
        body[8] = mark;
        return body;
    };
    // A command, its acknowledgement 5 ms later, as "CC/SS".
    const auto exchange = [&](const std::vector<int>& body) {
        EXPECT_EQ(ipc_json(host, "hid_write_feature", {{"session", session}, {"reportId", 0}, {"data", body}}),
                  nlohmann::json({{"ok", nullptr}}));
        std::this_thread::sleep_for(6ms);
        const auto read = ipc_json(host, "hid_read_feature", {{"session", session}, {"reportId", 0}})["ok"];
        return std::to_string(read.at(2).get<int>()) + "/" + std::to_string(read.at(4).get<int>());
    };
    ASSERT_EQ(exchange(command(0xf5, 0x09)), "245/1");  // probe
    for (int page = 0; page < 9; ++page) {
        std::this_thread::sleep_for(2ms);
        ASSERT_TRUE(ipc_json(host, "hid_read_feature", {{"session", session}, {"reportId", 0}}).contains("ok"));
    }
    ASSERT_EQ(exchange(command(0x02, 0x00)), "2/1");    // END of the handshake
    ASSERT_EQ(exchange(command(0x20, 0x08)), "32/1");   // LIVE
    std::this_thread::sleep_for(3ms);
    std::vector<int> first_packet;
    for (const int key : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 119, 19, 20}) {
        first_packet.insert(first_packet.end(), {key, 0x40, 0x00, 0x00});
    }
    ASSERT_EQ(ipc_json(host, "hid_write_feature", {{"session", session}, {"reportId", 0}, {"data", first_packet}}),
              nlohmann::json({{"ok", nullptr}}));
    const auto& keyboard = *host.handler().sims().keyboards().at(0).interface.keyboard;
    const std::size_t sent = keyboard.wire_log().size();

    host.end();
    EXPECT_EQ(report.text(), "s75pro software-lighting\n");
    const auto log = keyboard.wire_log();
    ASSERT_EQ(log.size(), sent + 8);
    for (std::size_t i = sent; i < log.size(); ++i) EXPECT_EQ(log[i].kind, sim::WireKind::FeatureSet) << i;
    std::vector<std::uint8_t> end(65, 0x00);
    end[1] = 0x04;
    end[2] = 0x02;
    EXPECT_EQ(log.back().bytes, end);
    EXPECT_EQ(keyboard.refused_packets(), 0u);
}

// A release that outlasts the end's second (a link that stalls for 1.5 s on each transfer): the
// end gives up on it within its bound and leaves the close under way on its own thread; that
// thread is gone once the devhost is, so that nothing of it still runs when the process exits.
TEST(DevhostShutDown, ACloseThatOutlastsTheEndIsGoneWithTheDevhost) {
    std::optional<RunningDevhost> host(std::in_place, std::vector<std::string>{"win60he"});
    const auto id = ipc_json(*host, "hid_list", nlohmann::json::object())["ok"][0]["id"];
    const auto session = ipc_json(*host, "hid_open", {{"id", id}})["ok"];
    ASSERT_EQ(ipc_json(*host, "hid_write", {{"session", session}, {"reportId", 1}, {"data", kWin60ModeOn}}),
              nlohmann::json({{"ok", nullptr}}));
    const auto slow = round_trip(host->port, http_request("POST", "/sim/win60he/fault", host->host(),
                                                          R"({"kind": "slow", "ms": 1500})"));
    ASSERT_EQ(slow.body, R"({"ok":null})");

    host->handler().shut_down();
    EXPECT_EQ(threads_named(kSessionCloseThreadName), 1u) << "the release was not still under way";
    host.reset();
    EXPECT_EQ(threads_named(kSessionCloseThreadName), 0u);
}

}  // namespace
}  // namespace corvessa::testing
