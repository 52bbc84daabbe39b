#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace corvessa {

// A file that only this user can reach: created new (mode 0600) in a fresh folder of its
// own (mode 0700), both removed with it. What is written is what is read back, since no
// one else can open, replace or link anything there.
class PrivateFile {
public:
    // `parent`: where the private folder is made ($XDG_RUNTIME_DIR or the temporary folder).
    static std::expected<PrivateFile, std::string> create(const std::filesystem::path& parent);
    PrivateFile(PrivateFile&& other) noexcept;
    PrivateFile& operator=(PrivateFile&& other) noexcept;
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;
    ~PrivateFile();

    bool append(std::span<const std::uint8_t> bytes);
    // Removes the file's name and folder and keeps only the open descriptor: from then on
    // no one can reach the bytes by a path, and nothing is left behind when the process
    // ends, however it ends.
    void remove_name() noexcept;
    std::uint64_t size() const { return size_; }
    int descriptor() const { return fd_; }
    const std::filesystem::path& folder() const { return folder_; }

private:
    PrivateFile(std::filesystem::path folder, int fd) : folder_(std::move(folder)), fd_(fd) {}
    void remove() noexcept;

    std::filesystem::path folder_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// The file's bytes mapped read-only, for checks that need them all at once.
class MappedFile {
public:
    static std::expected<MappedFile, std::string> map(int fd, std::uint64_t size);
    MappedFile(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile& operator=(MappedFile&&) = delete;
    ~MappedFile();
    std::span<const std::uint8_t> bytes() const;

private:
    MappedFile(void* data, std::uint64_t size) : data_(data), size_(size) {}
    void* data_ = nullptr;
    std::uint64_t size_ = 0;
};

// Where the private folders go: $XDG_RUNTIME_DIR (the user's own, 0700) when set, else
// the temporary folder.
std::filesystem::path private_folder_parent();

}  // namespace corvessa
