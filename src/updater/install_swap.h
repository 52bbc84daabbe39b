#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace corvessa {

// Whether a folder is the user's to write: a folder owned by `user` with its owner's write
// bit set. A folder of the system or of someone else is never written, even where this
// process could (as root), and no further rights are ever asked for.
bool folder_is_users_to_write(const struct stat& folder, uid_t user);

// Replaces `target` (the program's own binary) with the first `size` bytes of `source_fd`,
// atomically: a new file in the same folder, written, made executable (0755), flushed to
// disk, then renamed over the target, and the folder flushed. The folder must be the
// user's to write (`folder_is_users_to_write` for the effective user); otherwise nothing
// is touched. On any failure the target is left as it was.
std::expected<void, std::string> replace_binary(const std::filesystem::path& target, int source_fd, std::uint64_t size);

}  // namespace corvessa
