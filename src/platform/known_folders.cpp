#include "src/platform/known_folders.hpp"

#include "src/platform/win32.hpp"

#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>

namespace zembrio::platform {
namespace {

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
    PWSTR raw = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
    std::optional<std::filesystem::path> out;
    if (SUCCEEDED(hr) && raw && *raw) out = std::filesystem::path(raw);
    CoTaskMemFree(raw);  // also required after a failure; null is allowed
    return out;
}

// The variable that names the folder in this process's environment wins when it holds an
// absolute path: it is the same folder unless the user (or a test) points it elsewhere for
// this process, which the known-folder lookup alone would ignore.
std::optional<std::filesystem::path> user_folder(const wchar_t* variable, REFKNOWNFOLDERID id) {
    if (const wchar_t* named = _wgetenv(variable); named && *named) {
        std::filesystem::path path(named);
        if (path.is_absolute()) return path;
    }
    return known_folder(id);
}

}  // namespace

std::optional<KnownUserFolders> known_user_folders() {
    auto roaming = user_folder(L"APPDATA", FOLDERID_RoamingAppData);
    auto local = user_folder(L"LOCALAPPDATA", FOLDERID_LocalAppData);
    if (!roaming || !local) return std::nullopt;
    return KnownUserFolders{std::move(*roaming), std::move(*local)};
}

}  // namespace zembrio::platform
