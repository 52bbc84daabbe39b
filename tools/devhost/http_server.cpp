#include "http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <thread>

namespace corvessa::devhost {
namespace {

constexpr timeval kReceiveLimit{30, 0};
// The head of an event stream must go out within this (its events have a limit of their own).
constexpr timeval kEventSendLimit{2, 0};
// A fixed socket buffer for event streams: left to grow, the system would absorb
// megabytes for a reader that has stopped, and the stream's own queue, which
// decides when a reader has fallen behind, would not see it.
constexpr int kEventSocketBuffer = 64 * 1024;
// After refusing a request, what the peer still sends is read and dropped for at
// most this long, so that closing does not reset the connection before the peer has
// read the refusal.
constexpr auto kDrainLimit = std::chrono::seconds(2);

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool is_token(std::string_view text) {
    if (text.empty()) return false;
    return std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    });
}

bool has_control(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; });
}

// Headers that say where a request goes, who sent it and how long its body is: a
// second copy could make this server and a proxy or browser in front of it read
// the request differently, so a request carrying one twice is refused.
bool must_be_single(const std::string& name) {
    return name == "content-length" || name == "host" || name == "origin" || name == "transfer-encoding";
}

// What reading one request came to: a request, a closed connection, or the status
// that refuses it.
struct ReadOutcome {
    bool request = false;
    int refusal = 0;  // with request false: 0 = the peer left or went quiet
    std::string reason;
};

ReadOutcome refuse(int status, std::string reason) {
    return {false, status, std::move(reason)};
}

// Receives more bytes into `buffer`; false when the peer closed or timed out.
bool receive_more(int fd, std::string& buffer) {
    char chunk[8192];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
}

ReadOutcome parse_head(const std::string& head, HttpRequest& request, std::size_t& body_length) {
    std::size_t line_end = head.find("\r\n");
    const std::string request_line = head.substr(0, line_end);
    const auto first_space = request_line.find(' ');
    const auto second_space = request_line.find(' ', first_space + 1);
    if (first_space == std::string::npos || second_space == std::string::npos) {
        return refuse(400, "malformed request line");
    }
    request.method = request_line.substr(0, first_space);
    request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
    const std::string version = request_line.substr(second_space + 1);
    if (!is_token(request.method) || request.target.empty() || request.target.find_first_of(" \t") != std::string::npos ||
        has_control(request.target) ||
        (version != "HTTP/1.1" && version != "HTTP/1.0")) {
        return refuse(400, "malformed request line");
    }
    request.headers.clear();
    while (line_end != std::string::npos) {
        const std::size_t start = line_end + 2;
        line_end = head.find("\r\n", start);
        const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
        const auto colon = line.find(':');
        // No folded lines, and no space before the colon: both are ways to smuggle a
        // header past a reader that parses them otherwise.
        if (colon == std::string::npos || !is_token(std::string_view(line).substr(0, colon)) || has_control(line)) {
            return refuse(400, "malformed header line");
        }
        std::string name = lower(line.substr(0, colon));
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t") + 1);
        if (must_be_single(name) && request.headers.contains(name)) return refuse(400, "duplicate " + name + " header");
        request.headers[std::move(name)] = std::move(value);
    }
    // Chunked bodies are not read here; a request that sends one is refused before
    // anything runs, instead of running with no body and its chunks read as requests.
    if (request.headers.contains("transfer-encoding")) return refuse(411, "send the body with a Content-Length");
    body_length = 0;
    if (const auto found = request.headers.find("content-length"); found != request.headers.end()) {
        const std::string& digits = found->second;
        if (digits.empty() || digits.size() > 12 ||
            !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) {
            return refuse(400, "malformed Content-Length");
        }
        body_length = std::stoull(digits);
        if (body_length > kMaxBodyBytes) return refuse(413, "body over the size limit");
    }
    return {true, 0, {}};
}

// Reads one request from the connection's `buffer` and socket.
ReadOutcome read_request(int fd, std::string& buffer, HttpRequest& request) {
    std::size_t header_end = std::string::npos;
    while ((header_end = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (buffer.size() > kMaxHeaderBytes) return refuse(431, "request head over the size limit");
        if (!receive_more(fd, buffer)) return {};
    }
    if (header_end > kMaxHeaderBytes) return refuse(431, "request head over the size limit");
    const std::string head = buffer.substr(0, header_end);
    buffer.erase(0, header_end + 4);

    std::size_t length = 0;
    if (auto parsed = parse_head(head, request, length); !parsed.request) return parsed;
    while (buffer.size() < length) {
        if (!receive_more(fd, buffer)) return {};
    }
    request.body = buffer.substr(0, length);
    buffer.erase(0, length);
    return {true, 0, {}};
}

std::string serialize(const HttpResponse& response, bool keep_alive) {
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + status_text(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    out += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    out += response.body;
    return out;
}

// Answers a request that cannot be read on, then ends the connection.
void refuse_and_close(int fd, const ReadOutcome& outcome) {
    // The reasons are fixed texts of this file: nothing in them needs JSON escaping.
    const HttpResponse response{outcome.refusal,
                                {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}},
                                "{\"err\":\"" + outcome.reason + "\"}"};
    if (!write_all(fd, serialize(response, false))) return;
    ::shutdown(fd, SHUT_WR);
    const auto deadline = std::chrono::steady_clock::now() + kDrainLimit;
    char chunk[8192];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) return;
        if (::recv(fd, chunk, sizeof chunk, 0) <= 0) return;
    }
}

}  // namespace

std::string HttpRequest::path() const {
    const auto end = target.find_first_of("?#");
    return target.substr(0, end);
}

std::string HttpRequest::header(const std::string& name) const {
    const auto found = headers.find(lower(name));
    return found == headers.end() ? std::string{} : found->second;
}

std::string status_text(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 413: return "Content Too Large";
        case 421: return "Misdirected Request";
        case 431: return "Request Header Fields Too Large";
        case 503: return "Service Unavailable";
        default: return "Error";
    }
}

HttpServer::HttpServer(std::shared_ptr<HttpHandler> handler)
    : handler_(std::move(handler)), wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

HttpServer::~HttpServer() {
    stop();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

int HttpServer::listen(std::uint16_t port) {
    // Never blocks in accept: run() waits in poll, where stop() can wake it.
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0) return -1;
    const int yes = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never any other address
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 64) != 0) {
        ::close(listen_fd_);
        listen_fd_ = -1;
        return -1;
    }
    socklen_t length = sizeof address;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

void HttpServer::run() {
    {
        std::lock_guard lock(connections_mutex_);
        if (stopping_ || listen_fd_ < 0) return;
        accepting_ = true;
    }
    for (;;) {
        pollfd ready[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        // Without a wake descriptor, stop() is noticed within the timeout.
        (void)::poll(ready, wake_fd_ >= 0 ? 2 : 1, wake_fd_ >= 0 ? -1 : 100);
        // Read before accepting: whatever was waiting when stop() was called is still taken.
        const bool stopping = stopping_;
        accept_waiting();
        if (stopping) break;
    }
    std::lock_guard lock(connections_mutex_);
    accepting_ = false;
    connections_done_.notify_all();
}

void HttpServer::accept_waiting() {
    for (;;) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // Out of descriptors or memory: the connection stays waiting for the next turn.
            if (errno != EAGAIN && errno != EWOULDBLOCK) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return;
        }
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &kReceiveLimit, sizeof kReceiveLimit);
        const int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        track(fd);
        try {
            std::thread([this, fd] { serve_connection(fd); }).detach();
        } catch (...) {
            untrack(fd);
            ::close(fd);
        }
    }
}

void HttpServer::stop() {
    std::unique_lock lock(connections_mutex_);
    stopping_ = true;
    // Shut for reading only: what a connection has received it still reads, and it writes
    // its answers; then it reads the end and closes.
    for (int fd : connections_) ::shutdown(fd, SHUT_RD);
    if (wake_fd_ >= 0) {
        const std::uint64_t one = 1;
        (void)!::write(wake_fd_, &one, sizeof one);
    }
    connections_done_.wait(lock, [&] { return running_ == 0 && !accepting_; });
}

void HttpServer::track(int fd) {
    std::lock_guard lock(connections_mutex_);
    connections_.insert(fd);
    ++running_;
    // Taken as the server stops: answered what it has sent, and read no further.
    if (stopping_) ::shutdown(fd, SHUT_RD);
}

// Called before the descriptor can be closed, so that stop() never shuts down a
// number the system has handed out again.
void HttpServer::untrack(int fd) {
    std::lock_guard lock(connections_mutex_);
    connections_.erase(fd);
    --running_;
    connections_done_.notify_all();
}

void HttpServer::serve_connection(int fd) {
    std::string buffer;
    HttpRequest request;
    try {
        for (;;) {
            const ReadOutcome outcome = read_request(fd, buffer, request);
            if (!outcome.request) {
                if (outcome.refusal != 0) refuse_and_close(fd, outcome);
                break;
            }
            const HttpResponse response = handler_->handle(request);
            if (response.event_stream) return serve_stream(fd, request);
            // Once the server stops, the answer is the connection's last.
            const bool keep_alive = lower(request.header("connection")) != "close" && !stopping_;
            if (!write_all(fd, serialize(response, keep_alive)) || !keep_alive) break;
        }
    } catch (...) {
        // A broken request ends its connection only.
    }
    untrack(fd);
    ::close(fd);
}

// Takes the connection over for good: from here the socket belongs to the stream,
// which closes it when its last holder (this thread, its writer, the handler) lets go.
void HttpServer::serve_stream(int fd, const HttpRequest& request) {
    std::shared_ptr<SocketEventStream> stream;
    try {
        stream = std::make_shared<SocketEventStream>(fd);
    } catch (...) {
        untrack(fd);
        ::close(fd);
        return;
    }
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &kEventSendLimit, sizeof kEventSendLimit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kEventSocketBuffer, sizeof kEventSocketBuffer);
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
        "Connection: keep-alive\r\n\r\n";
    std::thread writer;
    try {
        if (write_all(fd, head)) {
            writer = std::thread([stream] { stream->write_queued(); });
            handler_->attach_stream(stream, request);
            stream->wait_for_peer_close();
        }
    } catch (...) {
        // The stream ends; its reader sees the connection close.
    }
    stream->close();
    if (writer.joinable()) writer.join();
    untrack(fd);  // while this thread still holds the stream, so the socket is still ours
}

}  // namespace corvessa::devhost
