#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "updater/https_fetch.h"
#include "updater/private_file.h"
#include "updater/update_feed.h"

namespace corvessa {

// A package larger than this is refused: before reading when announced, else while reading.
inline constexpr std::uint64_t kMaxPackageBytes = 256ull * 1024 * 1024;

struct UpdaterConfig {
    std::string feed_url;          // https://.../latest.json; empty: there is never an update
    std::string public_key;        // the configured minisign key (Base64 of the key file)
    std::string extra_ca_file;     // certificates to trust besides the system's (tests)
    std::string running_version;   // semantic version of this program
    std::string platform_key{kUpdatePlatformKey};
    // The binary to replace; install fails when it is unknown.
    std::filesystem::path install_target;
    // Install only reports what it would install and replaces nothing (the devhost).
    bool install_reports_only = false;
    std::filesystem::path private_parent = private_folder_parent();
    std::uint64_t max_feed_bytes = kMaxFeedBytes;
    std::uint64_t max_package_bytes = kMaxPackageBytes;
    std::chrono::milliseconds check_timeout{15000};
    std::chrono::milliseconds connect_timeout{15000};
    std::chrono::milliseconds download_stall_timeout{30000};
    std::chrono::milliseconds download_total_timeout{30 * 60 * 1000};
};

// Progress of a download, as the page's update controller reads it.
struct DownloadProgress {
    enum class Kind { Started, Progress } kind = Kind::Started;
    std::optional<std::uint64_t> content_length;  // Started
    std::uint64_t chunk_length = 0;               // Progress
};
using DownloadListener = std::function<void(const DownloadProgress&)>;

struct InstallReport {
    std::string version;
    std::uint64_t bytes = 0;
    std::filesystem::path target;  // empty when nothing was replaced
    bool replaced = false;
};

// Where a step failed, and why in a short text fit for the page (no secret, no address).
struct UpdateFailure {
    enum class Step { Check, Download, Install } step = Step::Check;
    std::string detail;
};

// The one update of this program: a check keeps the offer it found, a download keeps the
// verified package, an install replaces the program with exactly that package. One step
// runs at a time; a download or install asked for while another step runs fails at once.
// Closing, or a new check, cancels a running download: its transfer ends at once and
// nothing it received is kept.
class Updater {
public:
    explicit Updater(UpdaterConfig config);

    bool has_feed() const { return !config_.feed_url.empty(); }
    const std::string& running_version() const { return config_.running_version; }
    // None when the feed offers nothing newer than the running version. A running download is
    // cancelled first and waited for, briefly.
    std::expected<std::optional<UpdateOffer>, UpdateFailure> check();
    // Downloads the offered package into a private file and verifies its signature; only
    // then is it ready. `listener` is called on the caller's thread.
    std::expected<void, UpdateFailure> download(const DownloadListener& listener);
    std::expected<InstallReport, UpdateFailure> install();
    // Drops the offer and any downloaded package, and cancels a running download. Returns at
    // once; the cancelled download ends on its own thread.
    void close();
    // For an owner that is ending: cancels the running check or download and waits for its step
    // to let go, at most `limit`; true when nothing runs any more. Checks and downloads started
    // later are cancelled at once.
    bool end(std::chrono::milliseconds limit);

private:
    std::expected<std::optional<UpdateOffer>, UpdateFailure> check_locked();
    std::expected<void, UpdateFailure> download_locked(const UpdateOffer& offer, const DownloadListener& listener,
                                                       const FetchCancel& cancel);
    void cancel_download_locked();

    UpdaterConfig config_;
    std::timed_mutex step_mutex_;  // held for the whole of one step
    std::mutex state_mutex_;
    // The running download's flag, which its transfer reads: set, it ends the transfer and
    // keeps its package from being stored.
    std::shared_ptr<FetchCancel> download_cancel_;
    // Cancelled by `end`: a check's transfer watches it, and no download starts after it.
    FetchCancel ending_;
    std::optional<UpdateOffer> offer_;
    struct Verified {
        std::string version;
        PrivateFile file;
    };
    std::optional<Verified> verified_;
};

}  // namespace corvessa
