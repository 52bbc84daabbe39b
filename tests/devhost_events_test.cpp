// The devhost's event streams: a reader that stops reading holds up neither the
// keyboard's session nor the other readers, and is dropped.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "devhost/devhost.h"
#include "devhost/event_stream.h"
#include "support/devhost_fixture.h"

namespace corvessa::testing {
namespace {

using namespace std::chrono_literals;

struct Event {
    std::string name;
    nlohmann::json data;
    std::string id;  // empty: the event has none
    std::chrono::steady_clock::time_point arrived;
};

// One event's lines, "field: value" each.
Event parse_event(const std::string& block) {
    Event event;
    std::size_t start = 0;
    while (start < block.size()) {
        const auto end = std::min(block.find('\n', start), block.size());
        const std::string line = block.substr(start, end - start);
        if (line.starts_with("event: ")) event.name = line.substr(7);
        if (line.starts_with("data: ")) event.data = nlohmann::json::parse(line.substr(6));
        if (line.starts_with("id: ")) event.id = line.substr(4);
        start = end + 1;
    }
    return event;
}

// Reads an event stream on a thread of its own, as a page does.
class EventReader {
public:
    explicit EventReader(const RunningDevhost& host, const std::string& target = "/ipc/events",
                         const std::string& extra_headers = {})
        : connection_(host.port) {
        connection_.send_all(http_request("GET", target, host.host(), {}, extra_headers));
        thread_ = std::thread([this] { read(); });
    }
    ~EventReader() {
        stop_ = true;
        thread_.join();
    }

    // Waits until `count` events have arrived; bounded, generous: this checks that
    // they arrive, not how fast.
    std::vector<Event> wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 10s, [&] { return events_.size() >= count; });
        return events_;
    }

private:
    void read() {
        if (read_response(connection_).status != 200) return;
        while (!stop_) {
            if (!connection_.receive(50ms)) return;
            std::size_t end;
            while ((end = connection_.received.find("\n\n")) != std::string::npos) {
                const std::string block = connection_.received.substr(0, end);
                connection_.received.erase(0, end + 2);
                Event event = parse_event(block);
                event.arrived = std::chrono::steady_clock::now();
                std::lock_guard lock(mutex_);
                events_.push_back(std::move(event));
                changed_.notify_all();
            }
        }
    }

    Connection connection_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

// Whether the devhost has shut its end of `connection`, as the system's table of TCP
// connections shows it. A reader that has stopped reading cannot see the end itself before
// it has read what fills its socket, and reading would let the devhost's stuck write go
// through. Only a row that shows the devhost's end past "established" counts: the table is
// read in pieces while other connections come and go, and a row can be missed.
bool devhost_has_shut(const Connection& connection, int devhost_port) {
    sockaddr_in own{};
    socklen_t size = sizeof own;
    if (::getsockname(connection.fd(), reinterpret_cast<sockaddr*>(&own), &size) != 0) return false;
    const auto port_of = [](const std::string& address) {
        return std::stoi(address.substr(address.find(':') + 1), nullptr, 16);
    };
    std::ifstream table("/proc/net/tcp");
    std::string row;
    std::getline(table, row);  // the headings
    while (std::getline(table, row)) {
        std::istringstream fields(row);
        std::string slot, local, remote, state;
        if (!(fields >> slot >> local >> remote >> state)) continue;
        if (port_of(local) == devhost_port && port_of(remote) == ntohs(own.sin_port)) return state != "01";
    }
    return false;
}

bool wait_until_devhost_has_shut(const Connection& connection, int devhost_port, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!devhost_has_shut(connection, devhost_port)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST(DevhostEvents, AReaderThatStopsReadingHoldsUpNeitherTheKeyboardNorTheOtherReaders) {
    RunningDevhost host({"win60he"});
    // Readers that take the stream's head and "ready", then never read again, with
    // the smallest window the system allows.
    std::vector<std::unique_ptr<Connection>> stalled;
    for (int i = 0; i < 3; ++i) {
        auto connection = std::make_unique<Connection>(host.port, 1);
        connection->send_all(http_request("GET", "/ipc/events", host.host()));
        ASSERT_TRUE(connection->receive_until("event: ready\ndata: null\n\n"));
        stalled.push_back(std::move(connection));
    }
    EventReader healthy(host);
    ASSERT_EQ(healthy.wait_for(1).at(0).name, "ready");

    const auto id = ipc_json(host, "hid_list", nlohmann::json::object())["ok"][0]["id"];
    const auto session = ipc_json(host, "hid_open", {{"id", id}})["ok"];
    ASSERT_TRUE(session.is_number());

    // Every lighting read is answered by an input report, streamed as "hid-input":
    // enough of them to fill what the stalled readers' sockets can hold several times
    // over, asked by several callers at once, each on a connection of its own, so that
    // the answers come as fast as the keyboard gives them.
    const nlohmann::json write = {{"session", session}, {"reportId", 1}, {"data", kWin60LightingRead}};
    const std::string write_request = http_request("POST", "/ipc/hid_write", host.host(), write.dump());
    constexpr std::size_t kCallers = 4;
    constexpr std::size_t kReadsEach = 200;
    constexpr std::size_t kReads = kCallers * kReadsEach;
    // A session or reader held up by a stalled one waits out the write limit at least;
    // half of it is far more than any answer takes, even on a machine busy on every core.
    constexpr auto kHeldUp = devhost::SocketEventStream::kWriteLimit / 2;
    std::vector<std::size_t> answered(kCallers, 0);
    std::vector<std::string> refused(kCallers);  // the answer that was not "ok"
    std::vector<std::chrono::steady_clock::duration> longest_call(kCallers);
    const auto asked = std::chrono::steady_clock::now();
    {
        std::vector<std::jthread> callers;
        for (std::size_t caller = 0; caller < kCallers; ++caller) {
            callers.emplace_back([&, caller] {
                try {
                    Connection connection(host.port);
                    for (std::size_t i = 0; i < kReadsEach; ++i) {
                        const auto sent = std::chrono::steady_clock::now();
                        if (!connection.send_all(write_request)) return;
                        const auto response = read_response(connection);
                        longest_call[caller] = std::max(longest_call[caller], std::chrono::steady_clock::now() - sent);
                        if (response.body != R"({"ok":null})") {
                            refused[caller] = response.body;
                            return;
                        }
                        ++answered[caller];
                    }
                } catch (...) {
                    // Counted short below.
                }
            });
        }
    }
    for (std::size_t caller = 0; caller < kCallers; ++caller) {
        ASSERT_EQ(answered[caller], kReadsEach) << "caller " << caller << ": " << refused[caller];
        EXPECT_LT(longest_call[caller], kHeldUp) << "caller " << caller;
    }

    // The healthy reader has every answer, in order, none of them long after the one
    // before (the first: after the reads were asked).
    auto events = healthy.wait_for(1 + kReads);
    ASSERT_EQ(events.size(), 1 + kReads);
    const std::uint64_t first_id = std::stoull(events.at(1).id);
    auto previous = asked;
    std::chrono::steady_clock::duration longest_wait{};
    for (std::size_t i = 1; i <= kReads; ++i) {
        ASSERT_EQ(events[i].name, "hid-input") << i;
        ASSERT_EQ(events[i].id, std::to_string(first_id + i - 1)) << i;
        ASSERT_EQ(events[i].data["session"], session) << i;
        ASSERT_EQ(events[i].data["disconnected"], false) << i;
        longest_wait = std::max(longest_wait, events[i].arrived - previous);
        previous = events[i].arrived;
    }
    EXPECT_LT(longest_wait, kHeldUp);

    // What waits for the stalled readers has not gone out within the write limit, so the
    // devhost shuts their connections. Only then are they read: what was sent to them ends
    // with the connection's end, long before the last answer.
    const std::string last_answer = "\nid: " + events.back().id + "\n";
    for (auto& connection : stalled) {
        ASSERT_TRUE(wait_until_devhost_has_shut(*connection, host.port, 20s)) << "a stalled reader was never dropped";
    }
    for (auto& connection : stalled) {
        // Read with an ordinary window: through the smallest one, what waits would come a
        // few hundred bytes at a time, at the pace of the devhost's end, which backed off
        // while the window was shut.
        constexpr int kOrdinaryWindow = 256 * 1024;
        ::setsockopt(connection->fd(), SOL_SOCKET, SO_RCVBUF, &kOrdinaryWindow, sizeof kOrdinaryWindow);
        EXPECT_TRUE(connection->receive_until_closed(20s));
        EXPECT_EQ(connection->received.find(last_answer), std::string::npos);
    }
    ASSERT_EQ(ipc_json(host, "hid_close", {{"session", session}}), nlohmann::json({{"ok", nullptr}}));
    events = healthy.wait_for(kReads + 2);
    ASSERT_EQ(events.size(), kReads + 2);
    EXPECT_EQ(events.back().data["disconnected"], true);
}

TEST(DevhostEvents, EveryStreamBeginsWithReadyAndGetsEveryEventEmittedAfterIt) {
    RunningDevhost host({"win60he"});
    const auto session_of = [&] {
        const auto id = ipc_json(host, "hid_list", nlohmann::json::object())["ok"][0]["id"];
        return ipc_json(host, "hid_open", {{"id", id}})["ok"];
    };
    const auto session = session_of();
    // Open a stream and close the session at once, many times over: the last event
    // is emitted right after the stream's "ready" and must reach it.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        Connection connection(host.port);
        connection.send_all(http_request("GET", "/ipc/events", host.host()));
        ASSERT_EQ(read_response(connection).status, 200);
        ASSERT_TRUE(connection.receive_until("\n\n"));
        ASSERT_EQ(connection.received, "event: ready\ndata: null\n\n");
        const auto current = round == 0 ? session : session_of();
        ASSERT_EQ(ipc_json(host, "hid_close", {{"session", current}}), nlohmann::json({{"ok", nullptr}}));
        ASSERT_TRUE(connection.receive_until("\"disconnected\":true"));
    }
}

// A keyboard that speaks only through feature reports is never polled: its frames
// show on its LEDs, and an unplug ends the session at the next frame, with the
// session's last event on the stream.
TEST(DevhostEvents, AFeatureReportKeyboardsUnplugEndsItsSessionAtTheNextFrame) {
    RunningDevhost host({"k1:010C"});
    EventReader reader(host);
    ASSERT_EQ(reader.wait_for(1).at(0).name, "ready");
    const auto id = ipc_json(host, "hid_list", nlohmann::json::object())["ok"][0]["id"];
    const auto session = ipc_json(host, "hid_open", {{"id", id}})["ok"];
    ASSERT_TRUE(session.is_number());

    std::vector<int> frame = {0x08, 0x00, 0x00, 0x01, 0x00, 0x7A, 0x01};
    for (int slot = 0; slot < 126; ++slot) frame.insert(frame.end(), {0x10, 0x20, 0x30});
    frame.resize(519, 0);
    const nlohmann::json write = {{"session", session}, {"reportId", 6}, {"data", frame}};
    ASSERT_EQ(ipc_json(host, "hid_write_feature", write), nlohmann::json({{"ok", nullptr}}));
    const auto leds_answer = round_trip(host.port, http_request("GET", "/sim/k1/leds", host.host()));
    const auto leds = nlohmann::json::parse(leds_answer.body);
    ASSERT_EQ(leds.size(), 126u);
    for (const auto& led : leds) EXPECT_EQ(led, "#102030");

    const auto unplug =
        round_trip(host.port, http_request("POST", "/sim/k1/fault", host.host(), R"({"kind":"unplug"})"));
    ASSERT_EQ(unplug.status, 200);
    EXPECT_EQ(ipc_json(host, "hid_write_feature", write), nlohmann::json({{"err", "HID_IO"}}));
    const auto events = reader.wait_for(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events.back().data["session"], session);
    EXPECT_EQ(events.back().data["disconnected"], true);
}

nlohmann::json call_from(const RunningDevhost& host, const std::string& page, const std::string& command,
                         const nlohmann::json& args) {
    const auto response = round_trip(
        host.port, http_request("POST", "/ipc/" + command, host.host(), args.dump(), "X-Corvessa-Page: " + page + "\r\n"));
    return nlohmann::json::parse(response.body);
}

// A reader whose connection dropped comes back with the id of the last event it saw and
// is given every event it missed, in order, before the new ones.
TEST(DevhostEvents, AReaderThatComesBackGetsEveryEventItMissed) {
    RunningDevhost host({"win60he"});
    const auto id = ipc_json(host, "hid_list", nlohmann::json::object())["ok"][0]["id"];
    const auto session = ipc_json(host, "hid_open", {{"id", id}})["ok"];
    const nlohmann::json read = {{"session", session}, {"reportId", 1}, {"data", kWin60LightingRead}};
    std::string seen;
    {
        EventReader reader(host);
        ASSERT_EQ(reader.wait_for(1).at(0).name, "ready");
        ASSERT_EQ(ipc_json(host, "hid_write", read), nlohmann::json({{"ok", nullptr}}));
        const auto events = reader.wait_for(2);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].id, "");  // "ready" is no event to resume from
        seen = events[1].id;
        ASSERT_FALSE(seen.empty());
    }
    // While no reader is connected: three answers and the session's end.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(ipc_json(host, "hid_write", read), nlohmann::json({{"ok", nullptr}}));
    ASSERT_EQ(ipc_json(host, "hid_close", {{"session", session}}), nlohmann::json({{"ok", nullptr}}));

    EventReader back(host, "/ipc/events", "Last-Event-ID: " + seen + "\r\n");
    const auto events = back.wait_for(5);
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].name, "ready");
    for (std::size_t i = 1; i < 5; ++i) {
        EXPECT_EQ(events[i].name, "hid-input");
        EXPECT_EQ(events[i].id, std::to_string(std::stoull(seen) + i));
        EXPECT_EQ(events[i].data["session"], session);
        EXPECT_EQ(events[i].data["disconnected"], i == 4);
    }
}

// What the hub keeps is bounded: a reader that comes back after more than that, or with
// an id this devhost never gave, is refused, never silently given a gap.
class CollectingStream final : public devhost::EventStream {
public:
    bool send(const std::string& event, const std::string&, std::uint64_t id) override {
        if (closed) return false;
        sent.emplace_back(event, id);
        return true;
    }
    bool is_open() const override { return !closed; }
    void close() override { closed = true; }
    std::vector<std::pair<std::string, std::uint64_t>> sent;
    bool closed = false;
};

TEST(DevhostEvents, AReaderTooFarBehindIsRefusedInsteadOfGivenAGap) {
    devhost::EventHub hub;
    const std::size_t emitted = devhost::EventHub::kKeptEvents + 1;
    for (std::size_t i = 0; i < emitted; ++i) hub.emit_to_main("hid-input", "{}");

    auto behind = std::make_shared<CollectingStream>();
    EXPECT_FALSE(hub.can_resume(0));
    EXPECT_FALSE(hub.add(behind, 0));
    EXPECT_TRUE(behind->closed);
    EXPECT_FALSE(hub.can_resume(emitted + 1));  // from an earlier run

    auto just_in_time = std::make_shared<CollectingStream>();
    EXPECT_TRUE(hub.add(just_in_time, 1));
    ASSERT_EQ(just_in_time->sent.size(), devhost::EventHub::kKeptEvents + 1);
    EXPECT_EQ(just_in_time->sent.front(), std::make_pair(std::string("ready"), std::uint64_t{0}));
    EXPECT_EQ(just_in_time->sent[1].second, 2u);
    EXPECT_EQ(just_in_time->sent.back().second, emitted);
    hub.emit_to_main("desktop-visibility", "true");
    EXPECT_EQ(just_in_time->sent.back(), std::make_pair(std::string("desktop-visibility"), emitted + 1));

    // A reader that comes back for everything kept is given all of it at once, without
    // being taken for one that has fallen behind (its writer has not started yet).
    devhost::EventHub full;
    const std::string payload(1000, 'x');
    for (std::size_t i = 0; i < devhost::EventHub::kKeptEvents; ++i) full.emit_to_main("hid-input", '"' + payload + '"');
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    auto socket_stream = std::make_shared<devhost::SocketEventStream>(pair[0]);
    std::uint64_t oldest_resumable = 0;
    while (!full.can_resume(oldest_resumable)) ++oldest_resumable;
    EXPECT_LT(oldest_resumable, devhost::EventHub::kKeptEvents - 100);  // hundreds are kept
    EXPECT_TRUE(full.add(socket_stream, oldest_resumable));
    EXPECT_TRUE(socket_stream->is_open());
    ::close(pair[1]);

    RunningDevhost host({});
    for (const std::string last : {"5", "x"}) {
        const auto refused =
            round_trip(host.port, http_request("GET", "/ipc/events", host.host(), {}, "Last-Event-ID: " + last + "\r\n"));
        EXPECT_EQ(refused.status, 410) << last;
        EXPECT_EQ(refused.body, R"({"err":"the events after )" + last + R"( are no longer kept; load the page again"})");
    }
}

// A reload: the new page's first request closes the session the page before it left open
// (the keyboard gets its release), as loading a page does in the program. A page that only
// reconnects its event stream, a tool without a page, and a late request of the old page
// close nothing.
TEST(DevhostPages, ANewPageClosesTheSessionOfThePageBeforeIt) {
    RunningDevhost host({"win60he"});
    const auto id = call_from(host, "old", "hid_list", nlohmann::json::object())["ok"][0]["id"];
    const auto session = call_from(host, "old", "hid_open", {{"id", id}})["ok"];
    ASSERT_TRUE(session.is_number());
    const nlohmann::json on = {{"session", session}, {"reportId", 1}, {"data", kWin60ModeOn}};
    ASSERT_EQ(call_from(host, "old", "hid_write", on), nlohmann::json({{"ok", nullptr}}));
    ASSERT_EQ(sim_state(host), "software-lighting");

    { EventReader reconnect(host, "/ipc/events?page=old"); ASSERT_EQ(reconnect.wait_for(1).size(), 1u); }
    EXPECT_EQ(ipc_json(host, "hid_list", nlohmann::json::object())["ok"].size(), 1u);
    EXPECT_EQ(sim_state(host), "software-lighting");
    EXPECT_EQ(ipc_json(host, "hid_open", {{"id", id}}), nlohmann::json({{"err", "HID_BUSY"}}));

    // The new page's first request is its event stream.
    EventReader fresh(host, "/ipc/events?page=new");
    ASSERT_EQ(fresh.wait_for(1).at(0).name, "ready");
    EXPECT_EQ(sim_state(host), "own-lighting");
    const auto reopened = call_from(host, "new", "hid_open", {{"id", id}})["ok"];
    ASSERT_TRUE(reopened.is_number());
    EXPECT_EQ(call_from(host, "old", "hid_write", on), nlohmann::json({{"err", "HID_STALE_SESSION"}}));
    const nlohmann::json on_again = {{"session", reopened}, {"reportId", 1}, {"data", kWin60ModeOn}};
    EXPECT_EQ(call_from(host, "new", "hid_write", on_again), nlohmann::json({{"ok", nullptr}}));
    EXPECT_EQ(sim_state(host), "software-lighting");
}

}  // namespace
}  // namespace corvessa::testing
