// The devhost's event streams: a reader that stops reading holds up neither the
// keyboard's session nor the other readers, and is dropped.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "devhost/event_stream.h"
#include "support/devhost_fixture.h"

namespace corvessa::testing {
namespace {

using namespace std::chrono_literals;

struct Event {
    std::string name;
    nlohmann::json data;
};

// Reads an event stream on a thread of its own, as a page does.
class EventReader {
public:
    explicit EventReader(const RunningDevhost& host) : connection_(host.port) {
        connection_.send_all(http_request("GET", "/ipc/events", host.host()));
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
                const auto data = block.find("\ndata: ");
                Event event{block.substr(7, data - 7), nlohmann::json::parse(block.substr(data + 7))};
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

nlohmann::json call(const RunningDevhost& host, const std::string& command, const nlohmann::json& args) {
    const auto response = round_trip(host.port, http_request("POST", "/ipc/" + command, host.host(), args.dump()));
    return nlohmann::json::parse(response.body);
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

    const auto id = call(host, "hid_list", nlohmann::json::object())["ok"][0]["id"];
    const auto session = call(host, "hid_open", {{"id", id}})["ok"];
    ASSERT_TRUE(session.is_number());

    // Every lighting read is answered by an input report, streamed as "hid-input":
    // enough of them to fill what the stalled readers' sockets can hold many times.
    std::vector<int> lighting_read(63, 0);
    lighting_read[0] = 0x07;
    lighting_read[1] = 0x01;
    const nlohmann::json write = {{"session", session}, {"reportId", 1}, {"data", lighting_read}};
    constexpr std::size_t kReads = 1500;
    for (std::size_t i = 1; i <= kReads; ++i) {
        ASSERT_EQ(call(host, "hid_write", write), nlohmann::json({{"ok", nullptr}})) << "write " << i;
        // The healthy reader has this read's answer before the next read goes out.
        const auto events = healthy.wait_for(1 + i);
        ASSERT_EQ(events.size(), 1 + i) << "answer to write " << i;
        ASSERT_EQ(events.back().name, "hid-input");
        ASSERT_EQ(events.back().data["session"], session);
        ASSERT_EQ(events.back().data["disconnected"], false);
    }

    // Their sockets are full by now; once the write limit has run out on what waits,
    // the stalled readers have been dropped. Reading them earlier would drain the
    // socket and let the blocked write finish, so the wait comes first. What was sent
    // to them then ends with the connection's end, and the healthy reader still gets
    // the session's last event.
    std::this_thread::sleep_for(devhost::SocketEventStream::kWriteLimit + 1s);
    for (auto& connection : stalled) EXPECT_TRUE(connection->receive_until_closed(20s));
    ASSERT_EQ(call(host, "hid_close", {{"session", session}}), nlohmann::json({{"ok", nullptr}}));
    const auto events = healthy.wait_for(kReads + 2);
    ASSERT_EQ(events.size(), kReads + 2);
    EXPECT_EQ(events.back().data["disconnected"], true);
}

TEST(DevhostEvents, EveryStreamBeginsWithReadyAndGetsEveryEventEmittedAfterIt) {
    RunningDevhost host({"win60he"});
    const auto session_of = [&] {
        const auto id = call(host, "hid_list", nlohmann::json::object())["ok"][0]["id"];
        return call(host, "hid_open", {{"id", id}})["ok"];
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
        ASSERT_EQ(call(host, "hid_close", {{"session", current}}), nlohmann::json({{"ok", nullptr}}));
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
    const auto id = call(host, "hid_list", nlohmann::json::object())["ok"][0]["id"];
    const auto session = call(host, "hid_open", {{"id", id}})["ok"];
    ASSERT_TRUE(session.is_number());

    std::vector<int> frame = {0x08, 0x00, 0x00, 0x01, 0x00, 0x7A, 0x01};
    for (int slot = 0; slot < 126; ++slot) frame.insert(frame.end(), {0x10, 0x20, 0x30});
    frame.resize(519, 0);
    const nlohmann::json write = {{"session", session}, {"reportId", 6}, {"data", frame}};
    ASSERT_EQ(call(host, "hid_write_feature", write), nlohmann::json({{"ok", nullptr}}));
    const auto leds_answer = round_trip(host.port, http_request("GET", "/sim/k1/leds", host.host()));
    const auto leds = nlohmann::json::parse(leds_answer.body);
    ASSERT_EQ(leds.size(), 126u);
    for (const auto& led : leds) EXPECT_EQ(led, "#102030");

    const auto unplug =
        round_trip(host.port, http_request("POST", "/sim/k1/fault", host.host(), R"({"kind":"unplug"})"));
    ASSERT_EQ(unplug.status, 200);
    EXPECT_EQ(call(host, "hid_write_feature", write), nlohmann::json({{"err", "HID_IO"}}));
    const auto events = reader.wait_for(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events.back().data["session"], session);
    EXPECT_EQ(events.back().data["disconnected"], true);
}

}  // namespace
}  // namespace corvessa::testing
