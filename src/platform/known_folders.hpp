// The per-user application-data folders of Windows (known folders RoamingAppData and
// LocalAppData, or the absolute paths %APPDATA% and %LOCALAPPDATA% name), looked up together.
#pragma once

#include <filesystem>
#include <optional>

namespace zembrio::platform {

struct KnownUserFolders {
    std::filesystem::path roaming;
    std::filesystem::path local;
};

// None when either folder cannot be resolved.
std::optional<KnownUserFolders> known_user_folders();

}  // namespace zembrio::platform
