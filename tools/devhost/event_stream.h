#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace corvessa::devhost {

// A connection kept open for server-sent events. `send` only queues: it never
// waits for the reader, so the core's threads (a session's I/O thread among them)
// can emit from anywhere. It returns false once the stream is closed. An event with
// an id (not 0) carries it, so that a reader that reconnects can name the last one
// it has seen.
class EventStream {
public:
    virtual ~EventStream() = default;
    virtual bool send(const std::string& event, const std::string& data, std::uint64_t id) = 0;
    virtual bool is_open() const = 0;
    virtual void close() = 0;
};

// Server-sent events on a socket of its own, written by the stream's own writer
// thread (`write_queued`). A reader that falls behind is dropped: once more than
// `kQueueLimitBytes` wait unwritten, or what was queued cannot all be written
// within `kWriteLimit`, the stream closes and its reader sees the connection end.
class SocketEventStream final : public EventStream {
public:
    static constexpr std::size_t kQueueLimitBytes = 1024 * 1024;
    static constexpr std::chrono::seconds kWriteLimit{2};

    explicit SocketEventStream(int fd) : fd_(fd) {}  // owns fd from here on
    ~SocketEventStream() override;
    SocketEventStream(const SocketEventStream&) = delete;
    SocketEventStream& operator=(const SocketEventStream&) = delete;

    bool send(const std::string& event, const std::string& data, std::uint64_t id) override;
    bool is_open() const override;

    // The writer: returns once the stream is closed.
    void write_queued();
    // Returns once the peer has gone or the stream was closed.
    void wait_for_peer_close();
    void close() override;

private:
    void close_locked();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> queue_;
    std::size_t unwritten_bytes_ = 0;  // queued plus the batch being written
    bool closed_ = false;
    int fd_;
};

// Writes all of `data`; false when the socket failed or its send timeout passed.
bool write_all(int fd, const std::string& data);

}  // namespace corvessa::devhost
