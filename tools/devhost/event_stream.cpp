#include "event_stream.h"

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

SocketEventStream::~SocketEventStream() {
    ::close(fd_);
}

bool SocketEventStream::send(const std::string& event, const std::string& data) {
    std::string frame = "event: " + event + "\ndata: " + data + "\n\n";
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
        const bool written = write_all(fd_, batch);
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
