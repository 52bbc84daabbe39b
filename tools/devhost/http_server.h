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
    // Stops accepting, ends every open connection and waits for their threads.
    void stop();

private:
    void serve_connection(int fd);
    void serve_stream(int fd, const HttpRequest& request);
    bool track(int fd);
    void untrack(int fd);

    std::shared_ptr<HttpHandler> handler_;
    int listen_fd_ = -1;
    std::atomic<bool> stopping_{false};
    std::mutex connections_mutex_;
    std::condition_variable connections_done_;
    std::set<int> connections_;
    std::size_t running_ = 0;
};

std::string status_text(int status);

}  // namespace corvessa::devhost
