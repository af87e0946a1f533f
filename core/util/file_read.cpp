#include "core/util/file_read.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <system_error>

namespace zembrio {
namespace {

std::string errno_message(const char* fallback) {
    const int e = errno;
    return e != 0 ? std::error_code(e, std::generic_category()).message() : std::string(fallback);
}

}  // namespace

std::expected<std::string, FileReadError> read_file_capped(const std::filesystem::path& path,
                                                           std::uint64_t limit) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return std::unexpected(FileReadError{FileReadError::Kind::Io, ec.message(), 0});
    if (size > limit) return std::unexpected(FileReadError{FileReadError::Kind::TooLarge, {}, size});

    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::unexpected(
            FileReadError{FileReadError::Kind::Io, errno_message("cannot open the file"), 0});

    // Read one byte past the limit so that a file that grew is caught.
    std::string data;
    const std::uint64_t cap = limit == UINT64_MAX ? limit : limit + 1;
    std::uint64_t expect = std::min<std::uint64_t>(size, cap);
    data.resize(static_cast<std::size_t>(expect));
    std::uint64_t got = 0;
    for (;;) {
        if (got == data.size()) {
            if (got >= cap) break;
            // The file may be longer than its size said: grow in steps, never past the cap.
            const std::uint64_t grow = std::min<std::uint64_t>(cap - got, 1u << 16);
            data.resize(static_cast<std::size_t>(got + grow));
        }
        errno = 0;
        in.read(data.data() + got, static_cast<std::streamsize>(data.size() - got));
        const auto n = static_cast<std::uint64_t>(in.gcount());
        got += n;
        if (in.eof()) break;
        if (!in)
            return std::unexpected(FileReadError{FileReadError::Kind::Io, errno_message("read failed"), 0});
    }
    if (got > limit) return std::unexpected(FileReadError{FileReadError::Kind::TooLarge, {}, got});
    data.resize(static_cast<std::size_t>(got));
    return data;
}

}  // namespace zembrio
