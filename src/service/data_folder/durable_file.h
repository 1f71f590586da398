#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace carvelo::service {

inline constexpr std::filesystem::perms kOwnerReadWrite =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// Writes the whole file or leaves the old one: a temporary file beside it
// (created with `permissions`, so a private key is never readable by
// others, not even for a moment), fsync, rename over the name, fsync of
// the folder. Throws std::system_error.
void writeFileDurably(const std::filesystem::path& file, std::string_view content,
                      std::filesystem::perms permissions = kOwnerReadWrite);

// Like writeFileDurably, but only when no file has the name yet: of two
// processes making the same file at once, the first one's stays. False
// (and nothing written) when the file exists.
bool createFileDurably(const std::filesystem::path& file, std::string_view content,
                       std::filesystem::perms permissions = kOwnerReadWrite);

// The file's bytes; nothing when it does not exist. Throws std::system_error
// when it exists but cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& file);

}  // namespace carvelo::service
