#pragma once

// The devhost in the test's own process on a free loopback port, and a client on
// raw sockets: requests go out byte for byte as written, so a test can send what
// no well-behaved HTTP library would.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "devhost/devhost.h"
#include "devhost/http_server.h"
#include "sim/slept_clock.h"

namespace corvessa::testing {

class RunningDevhost {
public:
    explicit RunningDevhost(const std::vector<std::string>& sims, const devhost::DevhostUpdates& updates = {}) {
        std::vector<devhost::NamedKeyboard> keyboards;
        for (const auto& sim : sims) {
            auto keyboard = devhost::parse_sim_argument(sim, "/dev/hidraw" + std::to_string(keyboards.size()));
            if (!keyboard) throw std::invalid_argument("unknown simulated keyboard " + sim);
            keyboards.push_back(std::move(*keyboard));
        }
        // The sessions' bounds on the slept clock: no test here is about a frame's bound, and a
        // loaded machine must not reach one.
        handler_ = std::make_shared<devhost::DevhostHandler>(std::move(keyboards), updates,
                                                             std::make_shared<sim::SleptClock>());
        server_ = std::make_unique<devhost::HttpServer>(handler_);
        port = server_->listen(0);
        if (port < 0) throw std::runtime_error("cannot listen");
        handler_->set_port(port);
        thread_ = std::thread([this] { server_->run(); });
    }
    ~RunningDevhost() {
        server_->stop();
        thread_.join();
    }
    RunningDevhost(const RunningDevhost&) = delete;
    RunningDevhost& operator=(const RunningDevhost&) = delete;

    // The devhost's end as a signal runs it: the handler's end, the server's, the exit report.
    void end() { devhost::end_devhost(*handler_, *server_); }

    std::string host() const { return "127.0.0.1:" + std::to_string(port); }
    std::string origin() const { return "http://" + host(); }
    devhost::DevhostHandler& handler() { return *handler_; }

    int port = -1;

private:
    std::shared_ptr<devhost::DevhostHandler> handler_;
    std::unique_ptr<devhost::HttpServer> server_;
    std::thread thread_;
};

// A connected socket, closed with the object. `receive_buffer` > 0 shrinks the
// socket's receive buffer before it connects (the window the peer may fill).
class Connection {
public:
    explicit Connection(int port, int receive_buffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) throw std::runtime_error("socket");
        if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            throw std::runtime_error("connect");
        }
    }
    ~Connection() { ::close(fd_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool send_all(const std::string& data) {
        std::size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Appends what arrives within `limit` to `received`; false once the peer closed
    // (or reset) the connection, true on data or when the time ran out.
    bool receive(std::chrono::milliseconds limit) {
        pollfd readable{fd_, POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(limit.count())) <= 0) return true;
        char chunk[65536];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        received.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    // Reads until `text` has arrived, the peer closed, or `limit` passed.
    bool receive_until(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (received.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !receive(left)) return received.find(text) != std::string::npos;
        }
        return true;
    }

    // Reads (and keeps) everything until the peer closes; false if it is still open
    // after `limit`.
    bool receive_until_closed(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            if (!receive(left)) return true;
        }
    }

    int fd() const { return fd_; }
    std::string received;

private:
    int fd_ = -1;
};

struct RawResponse {
    int status = 0;  // 0: no status line arrived
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
};

// Reads one response from `connection` (a body by its Content-Length; an event
// stream's head only).
inline RawResponse read_response(Connection& connection, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    RawResponse response;
    if (!connection.receive_until("\r\n\r\n", limit)) return response;
    const auto head_end = connection.received.find("\r\n\r\n");
    const std::string head = connection.received.substr(0, head_end);
    connection.received.erase(0, head_end + 4);
    if (head.rfind("HTTP/1.1 ", 0) != 0) return response;
    response.status = std::stoi(head.substr(9, 3));
    std::size_t line = head.find("\r\n");
    while (line != std::string::npos) {
        const std::size_t start = line + 2;
        line = head.find("\r\n", start);
        const std::string text = head.substr(start, line == std::string::npos ? std::string::npos : line - start);
        const auto colon = text.find(':');
        std::string name = text.substr(0, colon);
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        response.headers[name] = text.substr(text.find_first_not_of(' ', colon + 1));
    }
    if (const auto length = response.headers.find("content-length"); length != response.headers.end()) {
        const std::size_t size = std::stoul(length->second);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (connection.received.size() < size && std::chrono::steady_clock::now() < deadline) {
            if (!connection.receive(std::chrono::milliseconds(100))) break;
        }
        response.body = connection.received.substr(0, size);
        connection.received.erase(0, std::min(size, connection.received.size()));
    }
    return response;
}

// One request on a connection of its own.
inline RawResponse round_trip(int port, const std::string& raw) {
    Connection connection(port);
    connection.send_all(raw);
    return read_response(connection);
}

// A request as a tool sends it: Host of the devhost, no Origin unless given.
inline std::string http_request(const std::string& method, const std::string& target, const std::string& host,
                                const std::string& body = {}, const std::string& extra_headers = {}) {
    std::string raw = method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra_headers;
    if (!body.empty() || method == "POST") raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return raw + "\r\n" + body;
}

// One command as a tool calls it, and its answer.
inline nlohmann::json ipc_json(const RunningDevhost& host, const std::string& command, const nlohmann::json& args) {
    const auto response = round_trip(host.port, http_request("POST", "/ipc/" + command, host.host(), args.dump()));
    return nlohmann::json::parse(response.body);
}

// The state of the devhost's first keyboard, as "/sim" gives it.
inline std::string sim_state(const RunningDevhost& host) {
    const auto response = round_trip(host.port, http_request("GET", "/sim", host.host()));
    return nlohmann::json::parse(response.body).at(0).at("state");
}

// A WIN60 HE packet: its first bytes, zero-padded to 63.
inline std::vector<int> win60_body(std::initializer_list<int> head) {
    std::vector<int> body(head);
    body.resize(63, 0);
    return body;
}

inline const std::vector<int> kWin60LightingRead = win60_body({0x07, 0x01});
inline const std::vector<int> kWin60ModeOn = win60_body({0x17, 0, 0, 0, 0x02, 0x01, 0x01});

}  // namespace corvessa::testing
