#include "src/platform/file_replace.hpp"

#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <cstdint>

#include "src/platform/system_error.hpp"
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace zembrio::platform {

#ifdef _WIN32

namespace {

// A reader that opened the target without delete sharing (a scanner, an editor, an older
// copy of this program) refuses the move for as long as it holds the file; a folder or a
// read-only file refuses it for good.
bool may_pass(DWORD code, const std::filesystem::path& to) {
    if (code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED && code != ERROR_LOCK_VIOLATION)
        return false;
    const DWORD attributes = GetFileAttributesW(to.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES ||
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

}  // namespace

std::expected<void, ReplaceFailure> replace_file(const std::filesystem::path& from,
                                                 const std::filesystem::path& to,
                                                 std::chrono::steady_clock::time_point give_up) {
    // The C runtime's rename refuses an existing target; the move replaces it in one step on
    // the same volume, and its failure keeps the system's own reason (a sharing violation, a
    // read-only target) rather than a guessed errno.
    // A reader holds the file only for the moment it takes to read it, so the move is tried
    // again often: one that keeps reading in a loop leaves short gaps, not long ones.
    for (;;) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
        const DWORD code = GetLastError();
        const bool held = may_pass(code, to);
        if (!held || std::chrono::steady_clock::now() >= give_up)
            return std::unexpected(ReplaceFailure{held, system_error_text(code)});
        Sleep(1);
    }
}

std::expected<void, MoveFailure> move_to_new_name(const std::filesystem::path& from,
                                                  const std::filesystem::path& to) {
    // Without replace-existing the move refuses a name that is taken, in the same step.
    if (MoveFileExW(from.c_str(), to.c_str(), 0)) return {};
    const DWORD code = GetLastError();
    return std::unexpected(
        MoveFailure{code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS, system_error_text(code)});
}

std::expected<int, OpenFailure> open_for_reading(const std::filesystem::path& path) {
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        return std::unexpected(OpenFailure{code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND,
                                           system_error_text(code)});
    }
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        return std::unexpected(OpenFailure{false, "could not open the file"});
    }
    return fd;
}

#else

std::expected<void, ReplaceFailure> replace_file(const std::filesystem::path& from,
                                                 const std::filesystem::path& to,
                                                 std::chrono::steady_clock::time_point) {
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (ec) return std::unexpected(ReplaceFailure{false, ec.message()});
    return {};
}

std::expected<void, MoveFailure> move_to_new_name(const std::filesystem::path& from,
                                                  const std::filesystem::path& to) {
    // A hard link fails on a name that is taken, in one step; the temporary name then goes.
    if (::link(from.c_str(), to.c_str()) != 0) {
        const int err = errno;
        return std::unexpected(MoveFailure{err == EEXIST, std::generic_category().message(err)});
    }
    ::unlink(from.c_str());
    return {};
}

std::expected<int, OpenFailure> open_for_reading(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        return std::unexpected(
            OpenFailure{err == ENOENT || err == ENOTDIR, std::generic_category().message(err)});
    }
    return fd;
}

#endif

}  // namespace zembrio::platform
