#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <string>
#include <thread>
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

// A hand-over larger than this is dropped unread.
inline constexpr std::size_t kMaxHandOverBytes = 64 * 1024;
// The whole hand-over must arrive within this time after the connection is accepted;
// a peer that dribbles its message is dropped when it runs out.
inline constexpr auto kHandOverDeadline = std::chrono::seconds(2);
// Hand-overs read at the same time; further connections wait in the listen backlog.
inline constexpr std::size_t kMaxPendingHandOvers = 16;
// A later launch that finds the lock taken but the socket not (yet) listening tries
// again for this long: the first instance binds it right after taking the lock.
inline constexpr auto kConnectRetryLimit = std::chrono::seconds(1);

// One instance per user: the first holds an exclusive flock on "<id>.lock" and
// listens on the Unix socket "<id>.sock"; a later launch finds the lock taken,
// hands its arguments and working folder over the socket and leaves.
class SingleInstance {
public:
    enum class Role { Primary, Secondary };
    using Deliver = std::function<void(SecondLaunch)>;

    SingleInstance(std::filesystem::path directory, std::string identifier);
    // Stops serving, removes the socket when it is still ours and releases the lock.
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Primary: the lock is ours and the socket listens. Secondary: another instance
    // runs and got our launch. An error text when neither could be done.
    std::expected<Role, std::string> acquire(const SecondLaunch& launch);

    // Primary only: reads hand-overs on a thread of its own, never on the caller's,
    // and calls `deliver` on that thread with each complete one from the same user.
    std::expected<void, std::string> serve(Deliver deliver);

    // Removes the socket file if it is still the one this instance bound. For exit
    // paths that end the process without running destructors.
    void remove_socket() noexcept;

    std::filesystem::path socket_path() const;

private:
    void stop_serving() noexcept;

    std::filesystem::path directory_;
    std::string identifier_;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    int wake_fd_ = -1;
    // The socket file as bound, so that one put there by someone else is left alone.
    std::optional<std::pair<dev_t, ino_t>> bound_socket_;
    std::thread server_;
};

}  // namespace corvessa::linux_platform
