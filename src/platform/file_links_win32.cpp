#include "src/platform/file_links_win32.hpp"

#include <array>
#include <cstddef>
#include <cstring>

#include "src/balloons/balloon_sources.hpp"
#include "src/platform/handle.hpp"
#include "src/platform/win32.hpp"

#include <winioctl.h>

namespace zembrio::platform {

namespace {

// The reparse tag read from the point itself; 0 when it cannot be read.
DWORD reparse_tag(const std::filesystem::path& path) {
    UniqueHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                  nullptr));
    if (!file) return 0;
    alignas(DWORD) std::array<std::byte, MAXIMUM_REPARSE_DATA_BUFFER_SIZE> buffer{};
    DWORD bytes = 0;
    if (!DeviceIoControl(file.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                         static_cast<DWORD>(buffer.size()), &bytes, nullptr) ||
        bytes < sizeof(DWORD))
        return 0;
    DWORD tag = 0;
    std::memcpy(&tag, buffer.data(), sizeof(tag));
    return tag;
}

}  // namespace

bool is_name_surrogate(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
    DWORD tag = 0;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(path.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        tag = found.dwReserved0;
        FindClose(search);
    }
    // Wine leaves the listing's tag empty; the point itself still tells.
    if (tag == 0) tag = reparse_tag(path);
    // A reparse point whose tag cannot be read at all is taken for a link: not following
    // one that is costs nothing but its pictures.
    return tag == 0 || IsReparseTagNameSurrogate(tag);
}

void install_link_test() { balloon_sources::install_link_test(&is_name_surrogate); }

}  // namespace zembrio::platform
