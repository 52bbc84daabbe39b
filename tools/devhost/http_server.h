#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "event_stream.h"

namespace corvessa::devhost {

struct HttpRequest {
    std::string method;
    std::string target;  // path with query, as sent
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;

    std::string path() const;  // target without query and fragment
    std::string header(const std::string& name) const;
};

struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The request opens an event stream: the server answers with the stream's head
    // and hands the connection to `HttpHandler::attach_stream`; `body` is unused.
    bool event_stream = false;
};

class HttpHandler {
public:
    virtual ~HttpHandler() = default;
    virtual HttpResponse handle(const HttpRequest& request) = 0;
    // Takes over a stream that `handle` accepted for `request`. The stream stays open
    // until the peer leaves or falls behind.
    virtual void attach_stream(std::shared_ptr<EventStream> stream, const HttpRequest& request) = 0;
};

inline constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
inline constexpr std::size_t kMaxBodyBytes = 4 * 1024 * 1024;

// A small HTTP/1.1 server on 127.0.0.1 only, one thread per connection. Requests
// are read strictly: a body comes with one Content-Length or not at all, and a
// request it cannot frame is answered with its status and the connection closed.
class HttpServer {
public:
    explicit HttpServer(std::shared_ptr<HttpHandler> handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds 127.0.0.1:port (0 picks a free one); returns the port, or -1.
    int listen(std::uint16_t port);
    // Serves until stop() is called.
    void run();
    // Stops accepting and waits for every connection's thread. Every request that has
    // reached the server gets its answer first, as the last on its connection: one being
    // handled, one already sent on an open connection, one on a connection not yet
    // accepted. Nothing more is read: an event stream or a connection waiting for its next
    // request ends at once. How long the answers take is up to the handler, whose answers
    // have limits of their own.
    void stop();

private:
    // Takes and serves every connection that is waiting to be accepted.
    void accept_waiting();
    void serve_connection(int fd);
    void serve_stream(int fd, const HttpRequest& request);
    void track(int fd);
    void untrack(int fd);

    std::shared_ptr<HttpHandler> handler_;
    int listen_fd_ = -1;
    int wake_fd_ = -1;  // wakes run() to stop
    std::atomic<bool> stopping_{false};
    std::mutex connections_mutex_;
    std::condition_variable connections_done_;
    std::set<int> connections_;
    std::size_t running_ = 0;
    bool accepting_ = false;  // run() is taking connections
};

std::string status_text(int status);

}  // namespace corvessa::devhost
