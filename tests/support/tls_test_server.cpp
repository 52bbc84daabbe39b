/*
 * Serves canned HTTP responses from a background thread on a loopback port chosen by the kernel.
 * `start` binds and listens, records the port and launches `serve`. `serve` accepts one connection
 * at a time and hands each to `answer` under socket time-outs. `answer` optionally runs a TLS
 * handshake, reads the request head, logs the path, looks up the response set for that path and
 * writes it whole or in timed pieces. `set` and `requests` share `responses_` and `requests_` with
 * the serving thread through `mutex_`. The destructor raises `stopping_`, which both the accept
 * loop and the piece loop check.
 */
#include "support/tls_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <stdexcept>

namespace corvessa::test {
namespace {

constexpr int kIoTimeoutSeconds = 5;

// Only the statuses the tests use get their usual phrase; any other status is sent with the word
// "Status".
const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 302: return "Found";
        case 404: return "Not Found";
        default: return "Status";
    }
}

}  // namespace

TestWebServer::TestWebServer(const std::string& certificate_file, const std::string& key_file) {
    context_ = SSL_CTX_new(TLS_server_method());
    // A failure at any of the three steps throws before `start`, so no thread or socket exists
    // yet.
    if (context_ == nullptr || SSL_CTX_use_certificate_file(context_, certificate_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_, key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
        throw std::runtime_error("cannot load the test certificate");
    }
    start();
}

// Leaves `context_` null, which `url` and `answer` take to mean plain HTTP.
TestWebServer::TestWebServer() { start(); }

TestWebServer::~TestWebServer() {
    // The thread is joined before the socket is closed and the context is freed, so `serve` and
    // `answer` never use either after release. The join waits at most one 50 ms poll plus any
    // answer in progress.
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (context_ != nullptr) SSL_CTX_free(context_);
}

void TestWebServer::start() {
    // A client that goes away mid-body must fail the server's write, not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port is left at zero, so `bind` gets a free port from the kernel. `getsockname` then
    // reads back which one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listen_fd_, 8) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot listen on the loopback");
    }
    port_ = ntohs(address.sin_port);
    // Started last, after `listen_fd_` and `port_` are set, so the thread never sees them unset.
    thread_ = std::thread([this] { serve(); });
}

// Replaces any earlier response for the path. Each answer copies its response under the lock, so a
// change affects only later requests.
void TestWebServer::set(const std::string& path, TestResponse response) {
    std::lock_guard lock(mutex_);
    responses_[path] = std::move(response);
}

std::string TestWebServer::url(std::string_view path) const {
    return std::string(context_ != nullptr ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
           std::string(path);
}

std::vector<std::string> TestWebServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void TestWebServer::serve() {
    while (!stopping_) {
        pollfd waiting{listen_fd_, POLLIN, 0};
        // The 50 ms poll bounds how long `stopping_` can go unseen between connections.
        if (::poll(&waiting, 1, 50) <= 0) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // These time-outs bound every `recv` and `send`, and so the TLS reads and writes over
        // them. A client that stalls ends its answer after 5 seconds instead of blocking the loop.
        timeval timeout{kIoTimeoutSeconds, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
        answer(fd);
        ::close(fd);
    }
}

void TestWebServer::answer(int fd) {
    SSL* tls = nullptr;
    if (context_ != nullptr) {
        tls = SSL_new(context_);
        SSL_set_fd(tls, fd);
        // A failed handshake drops the connection before the request is read, so it is not logged
        // in `requests_`.
        if (SSL_accept(tls) != 1) {
            SSL_free(tls);
            return;
        }
    }
    const auto receive = [&](char* buffer, int size) {
        return tls != nullptr ? SSL_read(tls, buffer, size) : static_cast<int>(::recv(fd, buffer, size, 0));
    };
    // Loops because a send may take only part of the data. `MSG_NOSIGNAL` keeps a closed peer from
    // raising SIGPIPE.
    const auto send_all = [&](std::string_view data) {
        while (!data.empty()) {
            const int sent = tls != nullptr ? SSL_write(tls, data.data(), static_cast<int>(data.size()))
                                            : static_cast<int>(::send(fd, data.data(), data.size(), MSG_NOSIGNAL));
            if (sent <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    };
    std::string request;
    char buffer[4096];
    // Reads until the blank line that ends the head, 64 KiB, end of stream or error. Any request
    // body is ignored.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const int got = receive(buffer, sizeof(buffer));
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    // For "GET /feed.json HTTP/1.1" the spaces sit at 3 and 14, giving `substr(4, 10)`, which is
    // "/feed.json". A line without two spaces yields an empty path, which is still logged.
    const auto first_space = request.find(' ');
    const auto second_space = request.find(' ', first_space + 1);
    const std::string path = first_space == std::string::npos || second_space == std::string::npos
                                 ? std::string()
                                 : request.substr(first_space + 1, second_space - first_space - 1);
    // Paths with nothing set get 404 "not here" with the real length.
    TestResponse response{404, {}, "not here", "auto"};
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(path);
        // The response is copied, so the send that follows runs without holding `mutex_`.
        if (const auto found = responses_.find(path); found != responses_.end()) response = found->second;
    }
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    // "auto" announces the real body length, an empty value announces none, and any other text is
    // sent as given.
    if (response.content_length == "auto") {
        head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    } else if (!response.content_length.empty()) {
        head += "Content-Length: " + response.content_length + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    // Nulling `tls` makes a second call do nothing, so the early return and the normal end can
    // both call this.
    const auto close_tls = [&] {
        if (tls != nullptr) {
            SSL_shutdown(tls);
            SSL_free(tls);
            tls = nullptr;
        }
    };
    if (response.piece_bytes == 0) {
        if (send_all(head)) send_all(response.body);
    } else if (send_all(head)) {
        std::string_view body = response.body;
        while (!body.empty() && !stopping_) {
            const auto piece = body.substr(0, response.piece_bytes);
            if (!send_all(piece)) break;
            body.remove_prefix(piece.size());
            // Waits in short steps, so that stopping the server is never held up by it.
            const auto due = std::chrono::steady_clock::now() + response.piece_interval;
            while (!body.empty() && !stopping_ && std::chrono::steady_clock::now() < due) {
                // A client that went away ends the response at once.
                pollfd peer{fd, POLLRDHUP, 0};
                // `return close_tls();` returns the lambda's void result, so the connection's TLS
                // state is freed before the fd is closed in `serve`.
                if (::poll(&peer, 1, 10) > 0 && (peer.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return close_tls();
            }
        }
    }
    close_tls();
}

}  // namespace corvessa::test
