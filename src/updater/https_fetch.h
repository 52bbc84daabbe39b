#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvessa {

// A transfer's cancel, seen at once: a transfer waiting on the network is woken by it rather
// than noticing it at its next piece or progress tick (a second apart while a host is
// silent), so that whoever cancels can also wait, briefly, for the transfer to be gone.
class FetchCancel {
public:
    FetchCancel() = default;
    FetchCancel(const FetchCancel&) = delete;
    FetchCancel& operator=(const FetchCancel&) = delete;

    // Ends every transfer that watches this now, and every later one before it starts.
    void cancel();
    bool cancelled() const { return set_.load(); }

private:
    friend class FetchCancelWatch;  // a running transfer, for as long as it may be woken
    std::atomic<bool> set_{false};
    mutable std::mutex mutex_;
    mutable std::vector<void*> waiting_;  // the libcurl multi handles of those transfers
};

struct FetchOptions {
    // A PEM file of certificates to trust besides the system's (tests use a throwaway one).
    std::string extra_ca_file;
    std::chrono::milliseconds connect_timeout{15000};
    std::chrono::milliseconds total_timeout{15000};
    // A transfer that receives nothing for this long is ended (0: only the total time-out).
    std::chrono::milliseconds stall_timeout{0};
    // Refused before reading when the response announces more, and while reading otherwise.
    std::uint64_t max_bytes = 0;
    std::vector<std::string> headers;  // "Name: value"
    // When set and cancelled, the transfer ends at once as cancelled, however silent the
    // server, and answers kFetchCancelled.
    const FetchCancel* cancel = nullptr;
};

inline constexpr std::string_view kFetchCancelled = "the transfer was cancelled";

// Called once, when the response's body starts, with its announced length when known.
using FetchStarted = std::function<void(std::optional<std::uint64_t> content_length)>;
// Called with each piece of the body, in order; false ends the transfer as failed.
using FetchChunk = std::function<bool(std::span<const std::uint8_t> chunk)>;

// A certificate file to trust (FetchOptions::extra_ca_file) as given at start: refused
// unless it is a file this process can open and read, with a text naming the file and why.
std::expected<void, std::string> check_extra_ca_file(const std::string& path);

// GET over HTTPS only: the address and every redirect must be https, certificates and
// host names are checked, and a status other than 2xx fails. The error is a short text
// fit for the page (never the address's query or any header).
std::expected<void, std::string> https_get(std::string_view url, const FetchOptions& options,
                                           const FetchStarted& started, const FetchChunk& chunk);

}  // namespace corvessa
