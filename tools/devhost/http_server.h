#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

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
};

// A connection kept open for server-sent events. `send` returns false once the
// peer is gone.
class EventStream {
public:
    virtual ~EventStream() = default;
    virtual bool send(const std::string& event, const std::string& data) = 0;
};

class HttpHandler {
public:
    virtual ~HttpHandler() = default;
    virtual HttpResponse handle(const HttpRequest& request) = 0;
    // True when the request opens an event stream; `stream` then takes it over
    // (it stays open until the peer leaves or a send fails).
    virtual bool is_stream(const HttpRequest& request) = 0;
    virtual void stream(const HttpRequest& request, std::shared_ptr<EventStream> stream) = 0;
};

// A small HTTP/1.1 server on 127.0.0.1 only, one thread per connection.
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
    void stop();

private:
    void serve_connection(int fd);

    std::shared_ptr<HttpHandler> handler_;
    int listen_fd_ = -1;
    std::atomic<bool> stopping_{false};
};

std::string status_text(int status);

}  // namespace corvessa::devhost
