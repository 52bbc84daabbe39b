#include "platform/linux/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

namespace corvessa::linux_platform {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxMessage = 64 * 1024;
constexpr int kPeerTimeoutMs = 2000;

std::optional<sockaddr_un> socket_address(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::expected<fs::path, std::string> runtime_directory() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        return fs::path(runtime);
    }
    const fs::path own = fs::temp_directory_path() / ("corvessa-" + std::to_string(::getuid()));
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected("Unable to create " + own.string());
    // Someone else may have made it first: use it only when it is ours and private.
    struct stat info {};
    if (::lstat(own.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 0077) != 0) {
        return std::unexpected(own.string() + " is not a private folder of this user");
    }
    return own;
}

std::string encode_second_launch(const SecondLaunch& launch) {
    nlohmann::json message;
    message["arguments"] = launch.arguments;
    message["cwd"] = launch.working_directory;
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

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
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        std::error_code ignored;
        fs::remove(directory_ / (identifier_ + ".sock"), ignored);
    }
    if (lock_fd_ >= 0) ::close(lock_fd_);  // releases the lock
}

std::expected<SingleInstance::Role, std::string> SingleInstance::acquire(const SecondLaunch& launch) {
    const fs::path lock_path = directory_ / (identifier_ + ".lock");
    const fs::path socket_path = directory_ / (identifier_ + ".sock");
    const auto address = socket_address(socket_path);
    if (!address) return std::unexpected("socket path too long: " + socket_path.string());

    lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd_ < 0) return std::unexpected("Unable to open " + lock_path.string());
    if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock_fd_);
        lock_fd_ = -1;
        if (errno != EWOULDBLOCK) return std::unexpected("Unable to lock " + lock_path.string());
        // Another instance runs: hand it this launch.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return std::unexpected("Unable to reach the running instance");
        const bool sent = ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0 &&
                          write_all(fd, encode_second_launch(launch));
        ::close(fd);
        if (!sent) return std::unexpected("Unable to reach the running instance");
        return Role::Secondary;
    }

    // The lock is ours, so a socket file left behind is stale.
    ::unlink(socket_path.c_str());
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 ||
        ::listen(listen_fd_, 8) != 0) {
        if (listen_fd_ >= 0) ::close(listen_fd_);
        listen_fd_ = -1;
        return std::unexpected("Unable to listen on " + socket_path.string());
    }
    ::chmod(socket_path.c_str(), 0600);
    return Role::Primary;
}

std::optional<SecondLaunch> SingleInstance::accept_one() const {
    if (listen_fd_ < 0) return std::nullopt;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // Only the same user may hand us a launch.
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
        ::close(fd);
        return std::nullopt;
    }
    std::string message;
    char chunk[4096];
    pollfd waiting{fd, POLLIN, 0};
    while (message.size() < kMaxMessage && message.find('\n') == std::string::npos) {
        if (::poll(&waiting, 1, kPeerTimeoutMs) <= 0) break;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        message.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return decode_second_launch(message.substr(0, message.find('\n')));
}

}  // namespace corvessa::linux_platform
