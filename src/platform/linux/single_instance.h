#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

namespace corvessa::linux_platform {

// The folder for the lock and the socket: $XDG_RUNTIME_DIR, or else a private
// folder of our own (0700, owned by us, not a link) under the temporary folder.
std::expected<std::filesystem::path, std::string> runtime_directory();

struct SecondLaunch {
    std::vector<std::string> arguments;
    std::string working_directory;
};

std::string encode_second_launch(const SecondLaunch& launch);
std::optional<SecondLaunch> decode_second_launch(std::string_view message);

// One instance per user: the first holds an exclusive flock on "<id>.lock" and
// listens on the Unix socket "<id>.sock"; a later launch finds the lock taken,
// hands its arguments and working folder over the socket and leaves.
class SingleInstance {
public:
    enum class Role { Primary, Secondary };

    SingleInstance(std::filesystem::path directory, std::string identifier);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Primary: the lock is ours and the socket listens. Secondary: another instance
    // runs and got our launch. An error text when neither could be done.
    std::expected<Role, std::string> acquire(const SecondLaunch& launch);

    // The listening socket of a primary (for the event loop to watch), or -1.
    int listen_fd() const noexcept { return listen_fd_; }
    // Accepts one pending connection and reads its message; none when it was not one.
    std::optional<SecondLaunch> accept_one() const;

private:
    std::filesystem::path directory_;
    std::string identifier_;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
};

}  // namespace corvessa::linux_platform
