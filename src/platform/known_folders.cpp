#include "src/platform/known_folders.hpp"

#include "src/platform/win32.hpp"

#include <knownfolders.h>
#include <shlobj.h>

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

}  // namespace

std::optional<KnownUserFolders> known_user_folders() {
    auto roaming = known_folder(FOLDERID_RoamingAppData);
    auto local = known_folder(FOLDERID_LocalAppData);
    if (!roaming || !local) return std::nullopt;
    return KnownUserFolders{std::move(*roaming), std::move(*local)};
}

}  // namespace zembrio::platform
