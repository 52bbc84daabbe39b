#include "updater/https_fetch.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

namespace corvessa {
namespace {

constexpr long kMaxRedirects = 5;
// Where Debian keeps the system's trusted certificates as a hashed folder; libcurl keeps
// reading it when an extra CA file takes the place of its default bundle.
constexpr const char* kSystemCaFolder = "/etc/ssl/certs";

struct Transfer {
    const FetchOptions* options = nullptr;
    const FetchStarted* started = nullptr;
    const FetchChunk* chunk = nullptr;
    CURL* curl = nullptr;
    std::uint64_t received = 0;
    bool announced = false;
    std::string refusal;  // why the callback ended the transfer
};

void announce(Transfer& transfer) {
    if (transfer.announced) return;
    transfer.announced = true;
    curl_off_t length = -1;
    std::optional<std::uint64_t> content_length;
    if (curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
        content_length = static_cast<std::uint64_t>(length);
    }
    if (*transfer.started) (*transfer.started)(content_length);
}

bool cancelled(Transfer& transfer) {
    if (transfer.options->cancel == nullptr || !transfer.options->cancel->cancelled()) return false;
    transfer.refusal = kFetchCancelled;
    return true;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (cancelled(transfer)) return CURL_WRITEFUNC_ERROR;
    try {
        announce(transfer);
        if (transfer.received + bytes > transfer.options->max_bytes) {
            transfer.refusal = "the response is larger than " + std::to_string(transfer.options->max_bytes) + " bytes";
            return CURL_WRITEFUNC_ERROR;
        }
        transfer.received += bytes;
        if (!(*transfer.chunk)(std::span(reinterpret_cast<const std::uint8_t*>(data), bytes))) {
            if (transfer.refusal.empty()) transfer.refusal = "the response could not be stored";
            return CURL_WRITEFUNC_ERROR;
        }
    } catch (...) {
        // No exception may cross libcurl's C frames.
        transfer.refusal = "the response could not be stored";
        return CURL_WRITEFUNC_ERROR;
    }
    return bytes;
}

void ensure_curl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string describe(CURLcode code, const Transfer& transfer) {
    if (!transfer.refusal.empty()) return transfer.refusal;
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL: return "only https addresses are allowed, redirects included";
        case CURLE_FILESIZE_EXCEEDED:
            return "the response is larger than " + std::to_string(transfer.options->max_bytes) + " bytes";
        case CURLE_OPERATION_TIMEDOUT: return "the server did not answer in time";
        case CURLE_TOO_MANY_REDIRECTS: return "too many redirects";
        case CURLE_HTTP_RETURNED_ERROR: return "the server answered with an error status";
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CONNECT_ERROR: return "the server's certificate could not be verified";
        default: return std::string("the request failed: ") + curl_easy_strerror(code);
    }
}

// The longest a transfer sleeps between turns when libcurl names no sooner time; a cancel
// wakes it before that.
constexpr int kLongestWaitMs = 1000;

}  // namespace

// Registers a transfer's multi handle with its cancel for as long as it lives, so that a
// cancel can wake it; unregistered before the handle is cleaned up, under the same lock
// as the wake-up, so that a cancel never touches a handle that is gone.
class FetchCancelWatch {
public:
    FetchCancelWatch(const FetchCancel& cancel, CURLM* multi) : cancel_(cancel), multi_(multi) {
        std::lock_guard lock(cancel_.mutex_);
        cancel_.waiting_.push_back(multi_);
    }
    ~FetchCancelWatch() {
        std::lock_guard lock(cancel_.mutex_);
        std::erase(cancel_.waiting_, static_cast<void*>(multi_));
    }
    FetchCancelWatch(const FetchCancelWatch&) = delete;
    FetchCancelWatch& operator=(const FetchCancelWatch&) = delete;

private:
    const FetchCancel& cancel_;
    CURLM* multi_;
};

void FetchCancel::cancel() {
    set_.store(true);
    std::lock_guard lock(mutex_);
    for (void* multi : waiting_) curl_multi_wakeup(static_cast<CURLM*>(multi));
}

namespace {

// Runs the transfer to its end. With a cancel it runs on a multi handle that the cancel can
// wake, and sees the cancel before each turn: between two turns it only waits on its sockets
// and libcurl's own timers.
CURLcode perform(CURL* handle, Transfer& transfer) {
    if (transfer.options->cancel == nullptr) return curl_easy_perform(handle);
    const std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), curl_multi_cleanup);
    if (!multi || curl_multi_add_handle(multi.get(), handle) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode result = CURLE_OK;
    {
        const FetchCancelWatch watch(*transfer.options->cancel, multi.get());
        for (;;) {
            if (cancelled(transfer)) {
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            int running = 0;
            if (const CURLMcode turn = curl_multi_perform(multi.get(), &running); turn != CURLM_OK) {
                result = turn == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
                break;
            }
            if (running == 0) {
                int left = 0;
                while (const CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
                    if (message->msg == CURLMSG_DONE) result = message->data.result;
                }
                break;
            }
            if (curl_multi_poll(multi.get(), nullptr, 0, kLongestWaitMs, nullptr) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
        }
    }
    curl_multi_remove_handle(multi.get(), handle);
    return result;
}

}  // namespace

std::expected<void, std::string> check_extra_ca_file(const std::string& path) {
    const auto refused = [&path](const char* why) { return std::unexpected("cannot read " + path + ": " + why); };
    if (path.empty()) return refused("no file named");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return refused(std::strerror(errno));
    struct stat state {};
    char first = 0;
    const bool regular = ::fstat(fd, &state) == 0 && S_ISREG(state.st_mode);
    const ssize_t got = regular ? ::read(fd, &first, 1) : -1;
    const int read_error = errno;
    ::close(fd);
    if (!regular) return refused("not a regular file");
    if (got < 0) return refused(std::strerror(read_error));
    if (got == 0) return refused("the file is empty");
    return {};
}

std::expected<void, std::string> https_get(std::string_view url, const FetchOptions& options,
                                           const FetchStarted& started, const FetchChunk& chunk) {
    // libcurl would refuse it too; saying so first keeps the reason exact.
    if (!url.starts_with("https://")) return std::unexpected(std::string("only https addresses are allowed"));
    // libcurl reads the address up to its first NUL: one inside would silently shorten it.
    if (url.find('\0') != std::string_view::npos) return std::unexpected(std::string("the address is malformed"));
    ensure_curl();
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return std::unexpected(std::string("the download could not be started"));
    curl_slist* header_list = nullptr;
    for (const auto& header : options.headers) header_list = curl_slist_append(header_list, header.c_str());
    const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(header_list, curl_slist_free_all);

    Transfer transfer;
    transfer.options = &options;
    transfer.started = &started;
    transfer.chunk = &chunk;
    transfer.curl = curl.get();
    const std::string address(url);
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.extra_ca_file.empty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, options.extra_ca_file.c_str());
        curl_easy_setopt(handle, CURLOPT_CAPATH, kSystemCaFolder);
    }
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);  // time-outs without SIGALRM, safe in threads
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
    if (options.stall_timeout.count() > 0) {
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(std::max<std::int64_t>(1, options.stall_timeout.count() / 1000)));
    }
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "identity");
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);

    const CURLcode code = perform(handle, transfer);
    if (code != CURLE_OK) return std::unexpected(describe(code, transfer));
    try {
        announce(transfer);  // an empty body still starts and ends
    } catch (...) {
        return std::unexpected(std::string("the response could not be stored"));
    }
    return {};
}

}  // namespace corvessa
