#include "updater/updater.h"

#include "updater/https_fetch.h"
#include "updater/install_swap.h"
#include "updater/minisign.h"
#include "updater/semver.h"

namespace corvessa {
namespace {

using Step = UpdateFailure::Step;

// How long a check waits for a cancelled download to let go: its transfer is woken by the
// cancel, so this only covers a machine too busy to run it at once.
constexpr std::chrono::seconds kCancelledStepWait{3};

std::unexpected<UpdateFailure> failure(Step step, std::string detail) {
    return std::unexpected(UpdateFailure{step, std::move(detail)});
}

}  // namespace

Updater::Updater(UpdaterConfig config) : config_(std::move(config)) {}

void Updater::cancel_download_locked() {
    if (download_cancel_) download_cancel_->cancel();
    download_cancel_.reset();
}

std::expected<std::optional<UpdateOffer>, UpdateFailure> Updater::check() {
    {
        // A new check replaces whatever a running download would bring.
        std::lock_guard lock(state_mutex_);
        cancel_download_locked();
    }
    std::unique_lock step(step_mutex_, std::defer_lock);
    if (!step.try_lock_for(kCancelledStepWait)) return failure(Step::Check, "another update step is running");
    {
        // ... and the last offer and whatever was downloaded for it.
        std::lock_guard lock(state_mutex_);
        offer_.reset();
        verified_.reset();
    }
    auto result = check_locked();
    if (result && *result) {
        std::lock_guard lock(state_mutex_);
        offer_ = **result;
    }
    return result;
}

std::expected<std::optional<UpdateOffer>, UpdateFailure> Updater::check_locked() {
    if (!has_feed()) return std::nullopt;
    const auto running = parse_semantic_version(config_.running_version);
    if (!running) return failure(Step::Check, "the running version is not a semantic version");
    FetchOptions options;
    options.extra_ca_file = config_.extra_ca_file;
    options.connect_timeout = std::min(config_.connect_timeout, config_.check_timeout);
    options.total_timeout = config_.check_timeout;
    options.max_bytes = config_.max_feed_bytes;
    options.headers = {"Cache-Control: no-cache", "Accept: application/json"};
    options.cancel = &ending_;
    std::string text;
    const auto fetched = https_get(config_.feed_url, options, {}, [&text](std::span<const std::uint8_t> chunk) {
        text.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        return true;
    });
    if (!fetched) return failure(Step::Check, fetched.error());
    auto offer = parse_update_feed(text, config_.platform_key);
    if (!offer) return failure(Step::Check, offer.error());
    const auto offered = parse_semantic_version(offer->version);
    if (compare_precedence(*offered, *running) != std::strong_ordering::greater) return std::nullopt;
    return std::optional<UpdateOffer>(std::move(*offer));
}

std::expected<void, UpdateFailure> Updater::download(const DownloadListener& listener) {
    std::unique_lock step(step_mutex_, std::try_to_lock);
    if (!step.owns_lock()) return failure(Step::Download, "another update step is running");
    std::optional<UpdateOffer> offer;
    const auto cancel = std::make_shared<FetchCancel>();
    {
        std::lock_guard lock(state_mutex_);
        offer = offer_;
        verified_.reset();
        download_cancel_ = cancel;
        // An owner that has ended takes no new download (`end` cancels under this lock).
        if (ending_.cancelled()) cancel->cancel();
    }
    if (!offer) return failure(Step::Download, "there is no update to download");
    auto result = download_locked(*offer, listener, *cancel);
    std::lock_guard lock(state_mutex_);
    if (download_cancel_ == cancel) download_cancel_.reset();
    // A failed download leaves nothing behind, the offer included: a new check is needed.
    if (!result) offer_.reset();
    return result;
}

std::expected<void, UpdateFailure> Updater::download_locked(const UpdateOffer& offer, const DownloadListener& listener,
                                                            const FetchCancel& cancel) {
    const auto key = parse_minisign_public_key(config_.public_key);
    if (!key) return failure(Step::Download, "the configured public key is unusable: " + key.error());
    const auto signature = parse_minisign_signature(offer.signature);
    if (!signature) return failure(Step::Download, signature.error());
    MinisignVerifier verifier(*key, *signature);
    // Key id, global signature, version and platform are settled before a byte is downloaded.
    if (auto header = verifier.check_header(); !header) return failure(Step::Download, header.error());
    // The feed is not signed: what it says is trusted only where the signed comment says it
    // too, so that a package of another release or another platform is never kept.
    if (auto bound = check_trusted_comment(signature->trusted_comment, offer.version, config_.platform_key); !bound) {
        return failure(Step::Download, bound.error());
    }

    auto file = PrivateFile::create(config_.private_parent);
    if (!file) return failure(Step::Download, file.error());
    FetchOptions options;
    options.extra_ca_file = config_.extra_ca_file;
    options.connect_timeout = config_.connect_timeout;
    options.total_timeout = config_.download_total_timeout;
    options.stall_timeout = config_.download_stall_timeout;
    options.max_bytes = config_.max_package_bytes;
    options.cancel = &cancel;
    const auto fetched = https_get(
        offer.url, options,
        [&listener](std::optional<std::uint64_t> length) {
            if (listener) listener({DownloadProgress::Kind::Started, length, 0});
        },
        [&](std::span<const std::uint8_t> chunk) {
            if (!file->append(chunk)) return false;
            if (listener) listener({DownloadProgress::Kind::Progress, std::nullopt, chunk.size()});
            return true;
        });
    if (!fetched) return failure(Step::Download, fetched.error());

    // Verified from the file itself, which only this user can reach, so that what is
    // installed later is byte for byte what was checked here.
    const auto mapped = MappedFile::map(file->descriptor(), file->size());
    if (!mapped) return failure(Step::Download, mapped.error());
    verifier.update(mapped->bytes());
    if (auto verdict = verifier.finish(mapped->bytes()); !verdict) return failure(Step::Download, verdict.error());
    file->remove_name();
    std::lock_guard lock(state_mutex_);
    // Closed after its last byte: the package goes with the file, never into the updater.
    if (cancel.cancelled()) return failure(Step::Download, std::string(kFetchCancelled));
    verified_ = Verified{offer.version, std::move(*file)};
    return {};
}

std::expected<InstallReport, UpdateFailure> Updater::install() {
    std::unique_lock step(step_mutex_, std::try_to_lock);
    if (!step.owns_lock()) return failure(Step::Install, "another update step is running");
    std::lock_guard lock(state_mutex_);
    if (!verified_) return failure(Step::Install, "there is no verified update to install");
    InstallReport report{verified_->version, verified_->file.size(), {}, false};
    if (config_.install_reports_only) return report;
    if (config_.install_target.empty()) return failure(Step::Install, "the program's own file is unknown");
    if (auto replaced = replace_binary(config_.install_target, verified_->file.descriptor(), verified_->file.size());
        !replaced) {
        return failure(Step::Install, replaced.error());
    }
    report.target = config_.install_target;
    report.replaced = true;
    offer_.reset();
    verified_.reset();
    return report;
}

bool Updater::end(std::chrono::milliseconds limit) {
    {
        std::lock_guard lock(state_mutex_);
        ending_.cancel();
        cancel_download_locked();
    }
    std::unique_lock step(step_mutex_, std::defer_lock);
    return step.try_lock_for(limit);
}

void Updater::close() {
    std::lock_guard lock(state_mutex_);
    cancel_download_locked();
    offer_.reset();
    verified_.reset();
}

}  // namespace corvessa
