// Reading a whole file under a size limit. The limit holds during the read too: a file
// that grows past it after its size was taken is refused, never read without bound.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace zembrio {

struct FileReadError {
    enum class Kind { Io, TooLarge };
    Kind kind = Kind::Io;
    // Io: the system's message.
    std::string message;
    // TooLarge: the size seen, which exceeds the limit.
    std::uint64_t size = 0;
};

// The whole content of a file of at most `limit` bytes. The size is taken from the file's
// metadata first (a missing file, a folder or another non-regular file is an Io failure);
// a larger size is TooLarge before anything is read, and so is a read that finds more
// than `limit` bytes.
std::expected<std::string, FileReadError> read_file_capped(const std::filesystem::path& path,
                                                           std::uint64_t limit);

}  // namespace zembrio
