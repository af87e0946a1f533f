#include "src/assets/asset_folders.hpp"

#include <utility>

#include "core/trace.hpp"
#include "core/util/format.hpp"

namespace zembrio {

namespace fs = std::filesystem;

namespace host {

std::optional<fs::path> folder_or_warn(std::expected<fs::path, std::string> resolved, std::string_view label) {
    if (resolved) return std::move(*resolved);
    trace::warn(format("the {} folder is unavailable: {}", label, resolved.error()));
    return std::nullopt;
}

AssetFolders asset_folders(const Config& config, const LibraryDirs& dirs) {
    AssetFolders out;
    constexpr std::string_view labels[] = {"drawn sprite", "drawn balloon", "drawn grass", "drawn decoration"};
    std::array<fs::path, 4> kinds;
    bool all = true;
    for (const AssetKind kind : all_asset_kinds) {
        const auto i = static_cast<std::size_t>(kind);
        auto folder = folder_or_warn(dirs.kind(kind), labels[i]);
        if (!folder) {
            all = false;
            break;
        }
        kinds[i] = std::move(*folder);
    }
    if (all) out.kinds = std::move(kinds);
    if (config.audio.track) {
        auto tracks = dirs.tracks();
        if (tracks) {
            out.tracks = std::move(*tracks);
        } else {
            trace::warn(format("the track folder is unavailable: {}", tracks.error()));
        }
    }
    return out;
}

}  // namespace host

std::expected<DrawnAsset, DrawnError> LoadedAssets::find(AssetKind kind, std::string_view name) const {
    for (const LoadedAsset& entry : entries) {
        if (entry.kind == kind && entry.name == name) return entry.asset;
    }
    return std::unexpected(DrawnError{DrawnError::NotFound{std::string(name)}});
}

}  // namespace zembrio
