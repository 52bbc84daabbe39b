/*
 * Replaces the program's binary in place. `replace_binary` checks that the target's folder is
 * owned and writable by the effective user and that the target is a regular file. `copy_bytes`
 * then fills a temporary file beside the target, which is made executable, flushed and renamed
 * over it. `Descriptor` closes each descriptor on every early return, and `fail` also unlinks the
 * temporary.
 */
#include "updater/install_swap.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

namespace corvessa {
namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Takes the descriptor out before closing it, so the destructor never closes it a second time,
    // and reports close's own result, which can carry a deferred write error.
    bool close_checked() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_;
};

bool copy_bytes(int from, int to, std::uint64_t size) {
    std::array<std::uint8_t, 64 * 1024> buffer{};
    std::uint64_t done = 0;
    while (done < size) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - done));
        // Reads by offset, so source_fd's own file position is neither used nor moved; a read of 0
        // before `size` bytes means the source is shorter, and the copy fails.
        const ssize_t got = ::pread(from, buffer.data(), want, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        std::size_t written = 0;
        while (written < static_cast<std::size_t>(got)) {
            const ssize_t put = ::write(to, buffer.data() + written, static_cast<std::size_t>(got) - written);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return false;
            written += static_cast<std::size_t>(put);
        }
        done += static_cast<std::uint64_t>(got);
    }
    return true;
}

}  // namespace

bool folder_is_users_to_write(const struct stat& folder, uid_t user) {
    return S_ISDIR(folder.st_mode) && folder.st_uid == user && (folder.st_mode & S_IWUSR) != 0;
}

std::expected<void, std::string> replace_binary(const std::filesystem::path& target, int source_fd, std::uint64_t size) {
    const auto folder = target.parent_path();
    struct stat folder_state {};
    if (::stat(folder.c_str(), &folder_state) != 0 || !folder_is_users_to_write(folder_state, ::geteuid()) ||
        ::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) != 0) {
        return std::unexpected(std::string("the program's folder is not yours to write"));
    }
    struct stat target_state {};
    // lstat, so a symbolic link in the program's place is refused rather than followed.
    if (::lstat(target.c_str(), &target_state) != 0 || !S_ISREG(target_state.st_mode)) {
        return std::unexpected(std::string("the program's file is not a regular file"));
    }
    // Made in the target's own folder so the rename stays on one filesystem and swaps the name in
    // one step.
    std::string temporary = (folder / ".corvessa-update-XXXXXX").string();
    Descriptor out(::mkostemp(temporary.data(), O_CLOEXEC));
    if (out.get() < 0) return std::unexpected(std::string("the new program could not be written"));
    const auto fail = [&](std::string text) -> std::expected<void, std::string> {
        ::unlink(temporary.c_str());
        return std::unexpected(std::move(text));
    };
    if (!copy_bytes(source_fd, out.get(), size)) return fail("the new program could not be written");
    // All of this happens before the rename, so the target's name never points at a partial or
    // non-executable file.
    if (::fchmod(out.get(), 0755) != 0 || ::fsync(out.get()) != 0 || !out.close_checked()) {
        return fail("the new program could not be written");
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) return fail("the program could not be replaced");
    // The rename itself reaches the disk with the folder's entry.
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder that cannot be opened or flushed is ignored: the swap has already happened and
    // still counts as done.
    if (directory.get() >= 0) ::fsync(directory.get());
    return {};
}

}  // namespace corvessa
