#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <openssl/ssl.h>

namespace corvessa::test {

struct TestResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Without it the body ends when the connection closes. Set to a number to announce a
    // length other than the body's.
    std::string content_length = "auto";
    // A slow server: the body goes out in pieces of this many bytes, this long apart; it
    // stops early when the client goes away or the server is stopped.
    std::size_t piece_bytes = 0;
    std::chrono::milliseconds piece_interval{0};
};

// A loopback HTTP/1.1 server that answers each GET from a table of paths, over TLS with
// the given certificate, or in plain text when none is given. One connection at a time;
// every read and write is bounded by a time-out, so a test never hangs on it.
class TestWebServer {
public:
    TestWebServer(const std::string& certificate_file, const std::string& key_file);  // TLS
    TestWebServer();                                                                    // plain
    ~TestWebServer();
    TestWebServer(const TestWebServer&) = delete;
    TestWebServer& operator=(const TestWebServer&) = delete;

    void set(const std::string& path, TestResponse response);
    std::string url(std::string_view path) const;
    std::vector<std::string> requests() const;  // request lines' paths, in order

private:
    void start();
    void serve();
    void answer(int fd);

    SSL_CTX* context_ = nullptr;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::map<std::string, TestResponse> responses_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace corvessa::test
