/*
 * Keeps a download in a file that only this user can reach, and reads it back. create makes a
 * fresh 0700 folder and an exclusive 0600 file inside it. append writes at the tracked size, and
 * remove_name drops the path while the descriptor stays open. MappedFile then maps that descriptor
 * read-only. Moves hand over the descriptor and the folder, and destruction closes and deletes
 * them.
 */
#include "updater/private_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <cstdlib>
#include <system_error>

namespace corvessa {

std::filesystem::path private_folder_parent() {
    // Only an absolute XDG_RUNTIME_DIR counts; otherwise the temporary folder is used, or "/tmp"
    // when that cannot be found.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') return runtime;
    std::error_code error;
    auto temporary = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : temporary;
}

std::expected<PrivateFile, std::string> PrivateFile::create(const std::filesystem::path& parent) {
    std::string pattern = (parent / "corvessa-update-XXXXXX").string();
    // mkdtemp makes the folder 0700 and fails rather than reuse an existing one.
    if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(std::string("no private folder for the download"));
    std::filesystem::path folder(pattern);
    // O_EXCL with O_NOFOLLOW makes open fail if "package" already exists or is a symbolic link; on
    // failure the folder just made is removed as well.
    const int fd = ::open((folder / "package").c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
        return std::unexpected(std::string("no private file for the download"));
    }
    return PrivateFile(std::move(folder), fd);
}

PrivateFile::PrivateFile(PrivateFile&& other) noexcept
    : folder_(std::move(other.folder_)), fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {
    // A moved-from path is not guaranteed to be empty; clearing it keeps the source's destructor
    // from deleting the folder now owned here.
    other.folder_.clear();
}

PrivateFile& PrivateFile::operator=(PrivateFile&& other) noexcept {
    if (this != &other) {
        remove();
        folder_ = std::move(other.folder_);
        other.folder_.clear();
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

PrivateFile::~PrivateFile() { remove(); }

void PrivateFile::remove() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!folder_.empty()) {
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
        folder_.clear();
    }
}

void PrivateFile::remove_name() noexcept {
    // The descriptor stays open, so the bytes remain readable through it; a later remove() then
    // only closes it.
    if (folder_.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
    folder_.clear();
}

bool PrivateFile::append(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        // Writes at offset size_, independent of the descriptor's own offset. A partial write
        // advances both size_ and the span, and zero bytes written counts as failure instead of
        // looping.
        const ssize_t written = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(size_));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        size_ += static_cast<std::uint64_t>(written);
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

std::expected<MappedFile, std::string> MappedFile::map(int fd, std::uint64_t size) {
    if (size == 0) return MappedFile(nullptr, 0);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) return std::unexpected(std::string("the downloaded file could not be read"));
    return MappedFile(data, size);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile::~MappedFile() {
    if (data_ != nullptr) ::munmap(data_, size_);
}

std::span<const std::uint8_t> MappedFile::bytes() const {
    return {static_cast<const std::uint8_t*>(data_), static_cast<std::size_t>(size_)};
}

}  // namespace corvessa
