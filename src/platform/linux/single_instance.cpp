/*
 * Keeps one running instance per user. acquire takes a non-blocking exclusive flock on the lock
 * file. If it gets the lock, it binds and listens on a Unix socket beside that file. If another
 * process holds the lock, it connects to that socket and sends the launch as one JSON line. serve
 * then starts a thread that polls the listening socket and an eventfd, reads each same-user
 * connection without blocking, decodes the message and passes it to the caller's callback. The
 * destructor signals the eventfd, joins the thread, unlinks the socket only if it is still the
 * file bound here, and closes the lock descriptor last.
 */
#include "platform/linux/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <nlohmann/json.hpp>

namespace corvessa::linux_platform {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Pause between connect attempts; with the one-second kConnectRetryLimit this allows at most about
// fifty tries.
constexpr auto kConnectRetryPause = 20ms;
// Two seconds and zero microseconds, used as the send timeout on each hand-over socket.
constexpr timeval kHandOverSendLimit{2, 0};

// Refuses rather than truncates: sun_path must hold the path plus its terminating NUL, so a path
// of exactly sizeof(sun_path) characters is rejected.
std::optional<sockaddr_un> socket_address(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// Loops until every byte is out. MSG_NOSIGNAL makes a closed peer return EPIPE instead of raising
// SIGPIPE. Any result of zero or below other than EINTR, including an SO_SNDTIMEO timeout, returns
// false.
bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The running instance holds the lock from before it binds the socket: a launch in
// that gap finds no socket, or one not listening yet, and tries again for a moment.
bool hand_over(const sockaddr_un& address, std::string_view message) {
    // The deadline is fixed before the first attempt, so kConnectRetryLimit bounds the whole retry
    // loop, not each try.
    const auto give_up = Clock::now() + kConnectRetryLimit;
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        // Bounds the connect as well, should the running instance's backlog be full.
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &kHandOverSendLimit, sizeof kHandOverSendLimit);
        // Each attempt uses a fresh socket because a failed one is closed below. On success the
        // message is written and the socket closed at once, which also gives the reader end of
        // stream.
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            const bool sent = write_all(fd, message);
            ::close(fd);
            return sent;
        }
        const int error = errno;
        ::close(fd);
        // ENOENT means the socket file is not there yet, and ECONNREFUSED means nothing listens on
        // it yet; both are retried. Any other error, or reaching the deadline, gives up.
        if ((error != ENOENT && error != ECONNREFUSED && error != EINTR) || Clock::now() >= give_up) return false;
        std::this_thread::sleep_for(kConnectRetryPause);
    }
}

// One accepted connection whose hand-over is being read.
struct PendingHandOver {
    // Accepted non-blocking descriptor; serve_hand_overs closes it once reading ends either way.
    int fd;
    // Set at accept to now plus kHandOverDeadline.
    Clock::time_point deadline;
    // Bytes received so far; cut at the first newline once complete.
    std::string message;
};

// Waiting keeps the peer polled, Complete sends its message to delivery, and Dropped closes it
// unread.
enum class ReadState { Waiting, Complete, Dropped };

// Reads what the peer has sent so far without blocking.
ReadState read_available(PendingHandOver& peer) {
    char chunk[4096];
    for (;;) {
        // Drains the socket until EAGAIN, so a single poll wake-up consumes everything already
        // buffered.
        const ssize_t n = ::recv(peer.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? ReadState::Waiting : ReadState::Dropped;
        if (n == 0) return ReadState::Complete;  // the peer closed: what came is the message
        peer.message.append(chunk, static_cast<std::size_t>(n));
        // Only the text before the first newline counts; anything after it in the same chunk is
        // discarded.
        if (const auto end = peer.message.find('\n'); end != std::string::npos) {
            peer.message.resize(end);
            return ReadState::Complete;
        }
        // Checked only when no newline has turned up. Because chunks are up to 4096 bytes, the
        // buffer can pass kMaxHandOverBytes by less than one chunk before this drops it.
        if (peer.message.size() >= kMaxHandOverBytes) return ReadState::Dropped;
    }
}

// SO_PEERCRED gives the connecting process's credentials; a failed getsockopt counts as a
// different user.
bool same_user(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::getuid();
}

// Text that does not decode is dropped without notice; exceptions from the callback are swallowed
// so they cannot end the hand-over thread.
void deliver_safely(const SingleInstance::Deliver& deliver, std::string_view message) {
    auto launch = decode_second_launch(message);
    if (!launch) return;
    try {
        deliver(std::move(*launch));
    } catch (...) {
        // A failed delivery loses this hand-over only; the next one is still read.
    }
}

// The hand-over thread: every pending peer is read as its bytes arrive, each against
// its own deadline, so a slow or silent peer holds up neither the others nor the
// program; the thread ends when `wake_fd` is signalled.
void serve_hand_overs(int listen_fd, int wake_fd, SingleInstance::Deliver deliver) {
    // Slot 0 of watched is the wake eventfd, slot 1 the listener, and slot i+2 belongs to
    // peers[i]; the reads below depend on that order.
    std::vector<PendingHandOver> peers;
    std::vector<pollfd> watched;
    for (;;) {
        watched.clear();
        watched.push_back({wake_fd, POLLIN, 0});
        // At kMaxPendingHandOvers peers the listener slot gets fd -1, which poll ignores, so new
        // connections wait in the kernel backlog until a peer finishes.
        const bool accepting = peers.size() < kMaxPendingHandOvers;
        watched.push_back({accepting ? listen_fd : -1, POLLIN, 0});
        for (const auto& peer : peers) watched.push_back({peer.fd, POLLIN, 0});
        // poll blocks without limit when no peer is pending. Otherwise it wakes at the nearest
        // deadline, rounded up so it does not wake just short of it; 1.2 ms left becomes 2 ms.
        int timeout_ms = -1;
        if (!peers.empty()) {
            auto earliest = peers.front().deadline;
            for (const auto& peer : peers) earliest = std::min(earliest, peer.deadline);
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(earliest - Clock::now());
            timeout_ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
        }
        // An interrupted poll falls through with no revents set; any other poll error ends the
        // thread.
        if (::poll(watched.data(), watched.size(), timeout_ms) < 0 && errno != EINTR) break;
        // Only stop_serving writes the eventfd, so any event there ends the thread; peers still
        // pending are closed undelivered.
        if (watched[0].revents != 0) break;

        const auto now = Clock::now();
        std::vector<PendingHandOver> still_pending;
        for (std::size_t i = 0; i < peers.size(); ++i) {
            auto& peer = peers[i];
            ReadState state = ReadState::Waiting;
            // A peer with an event is read before its deadline is checked, so a message that
            // arrives in time completes even in the round where the deadline has just passed.
            if (watched[i + 2].revents != 0) state = read_available(peer);
            if (state == ReadState::Waiting && now >= peer.deadline) state = ReadState::Dropped;
            if (state == ReadState::Waiting) {
                still_pending.push_back(std::move(peer));
                continue;
            }
            ::close(peer.fd);
            // Delivery runs on this thread after the descriptor is closed, so a long callback
            // delays reading the other peers.
            if (state == ReadState::Complete) deliver_safely(deliver, peer.message);
        }
        peers = std::move(still_pending);

        // At most one connection is accepted per poll round. A spurious wake-up makes the
        // non-blocking accept4 fail, and that failure is ignored.
        if (accepting && watched[1].revents != 0) {
            const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0 && same_user(fd)) {
                peers.push_back({fd, Clock::now() + kHandOverDeadline, {}});
            } else if (fd >= 0) {
                ::close(fd);  // only the same user may hand us a launch
            }
        }
    }
    for (const auto& peer : peers) ::close(peer.fd);
}

}  // namespace

// XDG_RUNTIME_DIR is used only when it is an absolute path. Otherwise a per-uid folder, for uid
// 1000 "corvessa-1000", is created under the temporary folder with mode 0700, or an existing one
// is reused.
std::expected<fs::path, std::string> runtime_directory() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        return fs::path(runtime);
    }
    const fs::path own = fs::temp_directory_path() / ("corvessa-" + std::to_string(::getuid()));
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected("Unable to create " + own.string());
    // Someone else may have made it first: use it only when it is ours and private.
    struct stat info {};
    // lstat, not stat, so a symlink at that name fails the directory test; any group or other
    // permission bit also fails.
    if (::lstat(own.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 0077) != 0) {
        return std::unexpected(own.string() + " is not a private folder of this user");
    }
    return own;
}

// One JSON object on one line. Invalid UTF-8 is replaced instead of throwing, and the trailing
// newline is what read_available stops at.
std::string encode_second_launch(const SecondLaunch& launch) {
    nlohmann::json message;
    message["arguments"] = launch.arguments;
    message["cwd"] = launch.working_directory;
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Parsing with exceptions off yields a discarded value on bad text, which fails is_object; a
// single non-string argument rejects the whole launch.
std::optional<SecondLaunch> decode_second_launch(std::string_view text) {
    const auto message = nlohmann::json::parse(text, nullptr, false);
    if (!message.is_object() || !message.contains("arguments") || !message["arguments"].is_array() ||
        !message.contains("cwd") || !message["cwd"].is_string()) {
        return std::nullopt;
    }
    SecondLaunch launch;
    for (const auto& argument : message["arguments"]) {
        if (!argument.is_string()) return std::nullopt;
        launch.arguments.push_back(argument.get<std::string>());
    }
    launch.working_directory = message["cwd"].get<std::string>();
    return launch;
}

SingleInstance::SingleInstance(fs::path directory, std::string identifier)
    : directory_(std::move(directory)), identifier_(std::move(identifier)) {}

SingleInstance::~SingleInstance() {
    stop_serving();
    remove_socket();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (lock_fd_ >= 0) ::close(lock_fd_);  // releases the lock
}

fs::path SingleInstance::socket_path() const { return directory_ / (identifier_ + ".sock"); }

// The socket path is checked before anything is opened, so an overlong path fails in either role.
// The order is lock, remove the stale socket, bind, record identity, chmod, listen.
std::expected<SingleInstance::Role, std::string> SingleInstance::acquire(const SecondLaunch& launch) {
    const fs::path lock_path = directory_ / (identifier_ + ".lock");
    const fs::path socket_file = socket_path();
    const auto address = socket_address(socket_file);
    if (!address) return std::unexpected("socket path too long: " + socket_file.string());
    if (lock_fd_ >= 0) return std::unexpected(std::string("the lock is already held"));

    // O_NOFOLLOW refuses a symlink at the lock path. The file itself is never removed; the lock
    // lasts as long as lock_fd_ stays open.
    lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd_ < 0) return std::unexpected("Unable to open " + lock_path.string());
    if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(lock_fd_);
        lock_fd_ = -1;
        // Only EWOULDBLOCK means another process holds the lock; any other flock failure is
        // reported and no hand-over is tried.
        if (error != EWOULDBLOCK) return std::unexpected("Unable to lock " + lock_path.string());
        // Another instance runs: hand it this launch.
        if (!hand_over(*address, encode_second_launch(launch))) {
            return std::unexpected(std::string("Unable to reach the running instance"));
        }
        return Role::Secondary;
    }

    // The lock is ours, so a socket file left behind is stale.
    ::unlink(socket_file.c_str());
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
        if (listen_fd_ >= 0) ::close(listen_fd_);
        listen_fd_ = -1;
        return std::unexpected("Unable to listen on " + socket_file.string());
    }
    struct stat bound {};
    // Device and inode are recorded so remove_socket unlinks this file only, not one a later
    // instance has bound at the same path.
    if (::lstat(socket_file.c_str(), &bound) == 0) bound_socket_ = std::pair{bound.st_dev, bound.st_ino};
    ::chmod(socket_file.c_str(), 0600);
    if (::listen(listen_fd_, 8) != 0) {
        remove_socket();
        ::close(listen_fd_);
        listen_fd_ = -1;
        return std::unexpected("Unable to listen on " + socket_file.string());
    }
    return Role::Primary;
}

// Requires Primary from acquire. The thread gets copies of the descriptors, which this object
// still owns and closes only after the thread is joined.
std::expected<void, std::string> SingleInstance::serve(Deliver deliver) {
    if (listen_fd_ < 0) return std::unexpected(std::string("not the running instance"));
    if (server_.joinable()) return std::unexpected(std::string("already serving"));
    // A fresh eventfd per serve call, used only as a wake-up signal and closed in stop_serving.
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) return std::unexpected(std::string("Unable to create the hand-over thread"));
    try {
        server_ = std::thread(serve_hand_overs, listen_fd_, wake_fd_, std::move(deliver));
    } catch (const std::system_error&) {
        ::close(wake_fd_);
        wake_fd_ = -1;
        return std::unexpected(std::string("Unable to create the hand-over thread"));
    }
    return {};
}

// Writing 1 makes the eventfd readable, which the thread takes as the order to end; join waits for
// that, so no descriptor is closed under a running thread.
void SingleInstance::stop_serving() noexcept {
    if (server_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof one);
        server_.join();
    }
    if (wake_fd_ >= 0) ::close(wake_fd_);
    wake_fd_ = -1;
}

void SingleInstance::remove_socket() noexcept {
    // Returns at once after the first call, so an exit path and the destructor may both call it.
    if (!bound_socket_) return;
    const fs::path socket_file = socket_path();
    struct stat now {};
    // Both device and inode must match; a missing file, or one another process has put in its
    // place, is left alone.
    if (::lstat(socket_file.c_str(), &now) == 0 && now.st_dev == bound_socket_->first &&
        now.st_ino == bound_socket_->second) {
        ::unlink(socket_file.c_str());
    }
    bound_socket_.reset();
}

}  // namespace corvessa::linux_platform
