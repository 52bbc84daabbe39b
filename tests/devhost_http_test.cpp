// The devhost's HTTP edge over raw sockets: how strictly it reads a request, and
// whom it answers.

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include <nlohmann/json.hpp>

#include "support/devhost_fixture.h"

namespace corvessa::testing {
namespace {

using namespace std::chrono_literals;

// The fault body posted by every framing and access case is 17 bytes long, so it fits the hex
// chunk size "11" and the literal 17 in the length cases; if it ever ran, sim_state would no
// longer read "own-lighting".
const std::string kUnplug = R"({"kind":"unplug"})";

// One malformed request head, the body that follows it, and the status the refusal must carry.
struct FramingCase {
    const char* name;
    std::string head;  // after the request line and Host, up to the blank line
    std::string body;
    int status;
};

// Each case carries an unplug fault as its body (or its chunks): a request that is
// refused runs nothing, and nothing of it is read as a further request.
TEST(DevhostHttp, RefusesRequestsItCannotFrameAndRunsNothingOfThem) {
    RunningDevhost host({"win60he"});
    // Built from kUnplug.size(), so this is a correct length; each case still has to fail because
    // of what stands beside it or is repeated.
    const std::string length = "Content-Length: " + std::to_string(kUnplug.size()) + "\r\n";
    // A single chunk of 0x11 = 17 bytes holding kUnplug, then the terminating zero-size chunk. A
    // server that decoded chunking would read exactly the unplug fault.
    const std::string chunked = "11\r\n" + kUnplug + "\r\n0\r\n\r\n";
    // A well-framed unplug request. If the server misjudged where the first body ends and went on
    // reading, this request would run and change the simulator's state.
    const std::string next = http_request("POST", "/sim/win60he/fault", host.host(), kUnplug);
    const std::vector<FramingCase> cases = {
        {"chunked body", "Transfer-Encoding: chunked\r\n", chunked, 411},
        {"chunked with a length beside it", "Transfer-Encoding: chunked\r\n" + length, chunked, 411},
        {"two lengths", length + length, kUnplug, 400},
        {"two lengths that differ", length + "Content-Length: 0\r\n", kUnplug, 400},
        {"signed length", "Content-Length: +17\r\n", kUnplug, 400},
        {"length not a number", "Content-Length: 17 bytes\r\n", kUnplug, 400},
        {"space before the colon", "Content-Length : 17\r\n", kUnplug, 400},
        {"folded header line", length + " folded\r\n", kUnplug, 400},
        {"bare line feed inside a header", "X-Note: a\nContent-Length: 0\r\n" + length, kUnplug, 400},
        {"two Host headers", "Host: 127.0.0.1:1\r\n" + length, kUnplug, 400},
        {"two Origin headers",
         "Origin: " + host.origin() + "\r\nOrigin: http://example.test\r\n" + length, kUnplug, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh connection, because every refusal closes its connection.
        Connection connection(host.port);
        // The request, and right behind it on the same connection one more that a
        // server which misread the first would run.
        connection.send_all("POST /sim/win60he/fault HTTP/1.1\r\nHost: " + host.host() + "\r\n" + c.head + "\r\n" +
                            c.body + next);
        RawResponse response = read_response(connection);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.headers["connection"], "close");
        EXPECT_TRUE(nlohmann::json::parse(response.body).contains("err"));
        // The refusal must close the connection. receive_until_closed returns true only if the
        // peer closes within 5 seconds.
        EXPECT_TRUE(connection.receive_until_closed(5s)) << "the connection stays open";
        // Any bytes received after the first response would mean the trailing request was
        // answered.
        EXPECT_EQ(connection.received, "") << "a second response";
        // Checked after every case, so the first case that lets a fault run is the one that fails.
        EXPECT_EQ(sim_state(host), "own-lighting");
    }
}

TEST(DevhostHttp, AnswersABodyOverTheLimitWith413BeforeTakingIt) {
    RunningDevhost host({"win60he"});
    Connection connection(host.port);
    // One byte over the limit. The server has to refuse on the declared length alone, because far
    // fewer bytes are ever sent.
    const std::size_t declared = devhost::kMaxBodyBytes + 1;
    ASSERT_TRUE(connection.send_all("POST /ipc/hid_list HTTP/1.1\r\nHost: " + host.host() +
                                    "\r\nContent-Length: " + std::to_string(declared) + "\r\n\r\n"));
    // Part of the body is on its way when the refusal comes: the refusal must still
    // be readable, not lost to a reset.
    connection.send_all(std::string(256 * 1024, ' '));
    RawResponse response = read_response(connection);
    EXPECT_EQ(response.status, 413);
    EXPECT_EQ(response.headers["connection"], "close");
    EXPECT_TRUE(connection.receive_until_closed(5s));

    // A head over its limit is refused the same way.
    RawResponse head = round_trip(host.port, "GET / HTTP/1.1\r\nHost: " + host.host() + "\r\nX-Filler: " +
                                                     std::string(devhost::kMaxHeaderBytes, 'a') + "\r\n\r\n");
    EXPECT_EQ(head.status, 431);
}

// Both requests go out in one send. The second response can only be read correctly if the first
// body was consumed to exactly its Content-Length.
TEST(DevhostHttp, ReadsAWellFramedBodyAndKeepsTheConnection) {
    RunningDevhost host({"win60he"});
    Connection connection(host.port);
    const std::string silent_off = R"({"kind":"silent","on":false})";
    connection.send_all(http_request("POST", "/sim/win60he/fault", host.host(), silent_off) +
                        http_request("GET", "/sim", host.host()));
    const RawResponse fault = read_response(connection);
    EXPECT_EQ(fault.status, 200);
    EXPECT_EQ(fault.body, R"({"ok":null})");
    const RawResponse list = read_response(connection);
    EXPECT_EQ(list.status, 200);
    // /sim answers with a JSON array of keyboards, and the single one started here comes first.
    EXPECT_EQ(nlohmann::json::parse(list.body).at(0).at("name"), "win60he");
}

TEST(DevhostHttp, SetsAKeyboardsOptionAndRefusesUnknownOnes) {
    RunningDevhost host({"win60se", "win60he", "f75", "k1:010C", "nova75"});
    // The refused cases cover an out-of-range value, 4294967300 (above the 32-bit maximum
    // 4294967295), a string where a number is needed, an unknown name, a missing name, and a known
    // option sent to a keyboard that does not take it.
    const struct {
        const char* path;
        std::string body;
        int status;
    } cases[] = {
        {"/sim/win60se/option", R"({"name":"bootloader","value":1})", 200},
        {"/sim/win60se/option", R"({"name":"lit-rows","value":4})", 200},
        {"/sim/win60se/option", R"({"name":"lit-rows","value":9})", 400},
        {"/sim/win60se/option", R"({"name":"lit-rows","value":4294967300})", 400},
        {"/sim/win60se/option", R"({"name":"lit-rows","value":"4"})", 400},
        {"/sim/win60se/option", R"({"name":"no-such-option","value":1})", 400},
        {"/sim/win60se/option", R"({"value":1})", 400},
        {"/sim/win60he/option", R"({"name":"bootloader","value":1})", 400},
        {"/sim/f75/option", R"({"name":"bad-trailer","value":2})", 200},
        {"/sim/k1/option", R"({"name":"identity-length","value":17})", 200},
        {"/sim/k1/option", R"({"name":"bad-trailer","value":2})", 400},  // a K1 has no configuration
        {"/sim/nova75/option", R"({"name":"live-zero","value":2})", 200},
        {"/sim/nova75/option", R"({"name":"own-lighting-ms","value":0})", 400},
    };
    for (const auto& c : cases) {
        // round_trip uses its own connection for each case, so an earlier refusal cannot affect a
        // later case.
        const auto response = round_trip(host.port, http_request("POST", c.path, host.host(), c.body));
        EXPECT_EQ(response.status, c.status) << c.path << " " << c.body;
    }
}

// One request's method, target, Host and Origin, and the status it must get.
struct AccessCase {
    const char* name;
    std::string method;
    std::string target;
    std::string host;    // empty: no Host header
    std::string origin;  // empty: no Origin header
    int status;
};

// A page of another site, or one reached through a name rebound to 127.0.0.1, is
// refused on every route before anything runs; tools (no Origin) and the devhost's
// own pages are served.
TEST(DevhostHttp, ChecksHostAndOriginOnEveryRoute) {
    RunningDevhost host({"win60he"});
    const std::string port = std::to_string(host.port);
    const std::string own = "127.0.0.1:" + port;
    const std::string local = "localhost:" + port;
    const std::string foreign = "http://example.test";
    const std::string rebound = "example.test:" + port;
    // The rules are: 403 for an Origin that is not the page's own address, 421 for a Host that is
    // not an own name with the right port (even when the Origin matches it), 400 for no Host, and
    // 200 for tools and own pages.
    const std::vector<AccessCase> cases = {
        {"foreign page, fault", "POST", "/sim/win60he/fault", own, foreign, 403},
        {"foreign page, keyboards", "GET", "/sim", own, foreign, 403},
        {"foreign page, wire log", "GET", "/sim/win60he/log", own, foreign, 403},
        {"foreign page, events", "GET", "/ipc/events", own, foreign, 403},
        {"foreign page, command", "POST", "/ipc/hid_list", own, foreign, 403},
        {"foreign page, asset", "GET", "/", own, foreign, 403},
        {"opaque origin", "POST", "/sim/win60he/fault", own, "null", 403},
        {"other port's page", "POST", "/sim/win60he/fault", own, "http://127.0.0.1:1", 403},
        {"localhost page on the address", "POST", "/sim/win60he/fault", own, "http://" + local, 403},
        {"rebound name, fault", "POST", "/sim/win60he/fault", rebound, "http://" + rebound, 421},
        {"rebound name, no origin, keyboards", "GET", "/sim", rebound, "", 421},
        {"rebound name, no origin, fault", "POST", "/sim/win60he/fault", rebound, "", 421},
        {"rebound name, events", "GET", "/ipc/events", rebound, "", 421},
        {"rebound name, command", "POST", "/ipc/hid_list", rebound, "", 421},
        {"rebound name, asset", "GET", "/", rebound, "", 421},
        {"address without the port", "GET", "/sim", "127.0.0.1", "", 421},
        {"another port", "GET", "/sim", "127.0.0.1:1", "", 421},
        {"no Host", "GET", "/sim", "", "", 400},
        {"tool, keyboards", "GET", "/sim", own, "", 200},
        {"tool, command", "POST", "/ipc/hid_list", own, "", 200},
        {"own page, keyboards", "GET", "/sim", own, "http://" + own, 200},
        {"own page, command", "POST", "/ipc/hid_list", own, "http://" + own, 200},
        {"own page on localhost, command", "POST", "/ipc/hid_list", local, "http://" + local, 200},
        {"own page on localhost, asset", "GET", "/", "LOCALHOST:" + port, "http://localhost:" + port, 200},
        {"own page, events", "GET", "/ipc/events", own, "http://" + own, 200},
        {"tool, events", "GET", "/ipc/events", own, "", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string raw = c.method + " " + c.target + " HTTP/1.1\r\n";
        if (!c.host.empty()) raw += "Host: " + c.host + "\r\n";
        if (!c.origin.empty()) raw += "Origin: " + c.origin + "\r\n";
        // Only POSTs to /sim carry the unplug fault, so a route that wrongly ran its request would
        // change the state checked below; other POSTs send an empty object.
        const std::string body = c.method == "POST" && c.target.starts_with("/sim") ? kUnplug : "{}";
        // GETs carry no body, so their head ends with a bare blank line.
        if (c.method == "POST") raw += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        else raw += "\r\n";
        Connection connection(host.port);
        connection.send_all(raw);
        RawResponse response = read_response(connection);
        EXPECT_EQ(response.status, c.status);
        // The event stream stays open, so only its first event is read, up to the blank line that
        // ends it. That event is ready with null data.
        if (c.target == "/ipc/events" && c.status == 200) {
            EXPECT_EQ(response.headers["content-type"], "text/event-stream");
            EXPECT_TRUE(connection.receive_until("\n\n", 5s));
            EXPECT_EQ(connection.received, "event: ready\ndata: null\n\n");
        }
        // No case may run the unplug fault, whatever its status.
        EXPECT_EQ(sim_state(host), "own-lighting");
    }
}

// Answers "/held" only once let go, anything else at once.
class HoldingHandler final : public devhost::HttpHandler {
public:
    // The handler holds the mutex while it waits. condition_variable::wait releases the mutex, so
    // let_go() and handling on other connections can still take it.
    devhost::HttpResponse handle(const devhost::HttpRequest& request) override {
        std::unique_lock lock(mutex_);
        if (request.path() == "/held") {
            held_ = true;
            // Wakes wait_until_held, which waits on the same condition variable.
            changed_.notify_all();
            changed_.wait(lock, [&] { return let_go_; });
        }
        return {200, {{"Content-Type", "text/plain"}}, "answer to " + request.path()};
    }
    // Streams are not used in this test, so they are dropped.
    void attach_stream(std::shared_ptr<devhost::EventStream>, const devhost::HttpRequest&) override {}

    bool wait_until_held() {
        std::unique_lock lock(mutex_);
        // Returns false if no /held request reaches the handler within 5 seconds.
        return changed_.wait_for(lock, 5s, [&] { return held_; });
    }
    void let_go() {
        std::lock_guard lock(mutex_);
        let_go_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Set when /held arrives; let_go_ releases every waiting /held request.
    bool held_ = false;
    bool let_go_ = false;
};

// The end of a server whose handler is still working on a request: that request gets its
// answer, as the connection's last, before stop() returns; a connection that waits for its
// next request ends at once.
TEST(DevhostHttp, StopLetsARequestBeingHandledAnswerAndEndsIdleConnections) {
    const auto handler = std::make_shared<HoldingHandler>();
    devhost::HttpServer server(handler);
    // listen(0) binds an ephemeral port and returns it; a non-positive result means binding
    // failed.
    const int port = server.listen(0);
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.run(); });
    const std::string host = "127.0.0.1:" + std::to_string(port);

    Connection idle(port);
    idle.send_all(http_request("GET", "/now", host));
    RawResponse first = read_response(idle);
    ASSERT_EQ(first.status, 200);
    // keep-alive shows this connection stays open, waiting for its next request, which is the idle
    // case stop() must end.
    ASSERT_EQ(first.headers["connection"], "keep-alive");
    Connection held(port);
    held.send_all(http_request("GET", "/held", host));
    ASSERT_TRUE(handler->wait_until_held());

    // stop() runs on its own thread because it must block until the held request is answered.
    auto stopped = std::async(std::launch::async, [&] { server.stop(); });
    EXPECT_TRUE(idle.receive_until_closed(5s));
    // The idle connection is closed without any response being sent.
    EXPECT_EQ(idle.received, "");
    // After 200 ms stop() must still be waiting, since the held answer has not been sent yet.
    EXPECT_EQ(stopped.wait_for(200ms), std::future_status::timeout) << "stop() did not wait for the answer";
    handler->let_go();
    RawResponse answer = read_response(held);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "answer to /held");
    // The answer sent during shutdown is marked as the connection's last.
    EXPECT_EQ(answer.headers["connection"], "close");
    EXPECT_TRUE(held.receive_until_closed(5s));
    // Once the held answer is sent and closed, stop() must return, and then the run() thread can
    // be joined.
    EXPECT_EQ(stopped.wait_for(5s), std::future_status::ready);
    serving.join();
}

}  // namespace
}  // namespace corvessa::testing
