#include "event_stream.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace corvessa::devhost {

bool write_all(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

namespace {

// Writes all of `data` before `deadline`. The deadline holds for the whole batch: a
// reader whose window opens a crack now and then (the system compacts what it
// holds unread) would otherwise keep each single send just inside a timeout.
bool write_before(int fd, const std::string& data, std::chrono::steady_clock::time_point deadline) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd writable{fd, POLLOUT, 0};
            if (::poll(&writable, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace

SocketEventStream::~SocketEventStream() {
    ::close(fd_);
}

bool SocketEventStream::send(const std::string& event, const std::string& data, std::uint64_t id) {
    std::string frame = "event: " + event + "\ndata: " + data + "\n";
    if (id != 0) frame += "id: " + std::to_string(id) + "\n";
    frame += "\n";
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    if (unwritten_bytes_ + frame.size() > kQueueLimitBytes) {
        // This reader has fallen behind; it would only ever get further behind.
        close_locked();
        return false;
    }
    unwritten_bytes_ += frame.size();
    queue_.push_back(std::move(frame));
    changed_.notify_all();
    return true;
}

bool SocketEventStream::is_open() const {
    std::lock_guard lock(mutex_);
    return !closed_;
}

void SocketEventStream::write_queued() {
    for (;;) {
        std::string batch;
        {
            std::unique_lock lock(mutex_);
            // Woken by every event and by close(): the stream's lifetime, not an operation.
            changed_.wait(lock, [&] { return closed_ || !queue_.empty(); });
            if (closed_) return;
            for (auto& frame : queue_) batch += frame;
            queue_.clear();
        }
        const bool written = write_before(fd_, batch, std::chrono::steady_clock::now() + kWriteLimit);
        std::lock_guard lock(mutex_);
        unwritten_bytes_ -= batch.size();
        if (!written) {
            close_locked();
            return;
        }
    }
}

void SocketEventStream::wait_for_peer_close() {
    char chunk[256];
    for (;;) {
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n > 0) continue;
        // The receive timeout only says the peer is quiet, which a reader of events is.
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        return;
    }
}

void SocketEventStream::close() {
    std::lock_guard lock(mutex_);
    close_locked();
}

void SocketEventStream::close_locked() {
    if (closed_) return;
    closed_ = true;
    queue_.clear();
    // Wakes a blocked write and the peer-close wait; the descriptor itself stays ours
    // until the last holder lets go, so its number is never reused under a writer.
    ::shutdown(fd_, SHUT_RDWR);
    changed_.notify_all();
}

}  // namespace corvessa::devhost
