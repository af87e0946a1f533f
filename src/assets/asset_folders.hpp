// The drawn-asset library as the parade and its workers see it: the four kind folders
// (all or none) and the tracks folder, resolved through the configuration model's folder
// accessors, which the caller hands in; and the list of drawn assets the asset worker
// delivered, searched by kind and name.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.hpp"
#include "core/drawn.hpp"
#include "core/scene_art.hpp"

namespace zembrio {

// The folder accessors of the configuration model: each creates its folder with all
// parents and gives it, or the folder failure's text.
struct LibraryDirs {
    std::function<std::expected<std::filesystem::path, std::string>(AssetKind)> kind;
    std::function<std::expected<std::filesystem::path, std::string>()> tracks;
};

namespace host {

// The kind folders in the order sprite, balloon, grass, decoration, stopping at the first
// that fails (one warning, no kind folders); the tracks folder only when `[audio]` `track`
// is set.
AssetFolders asset_folders(const Config& config, const LibraryDirs& dirs);

// The path, or nothing after the warning "the {label} folder is unavailable: {error}".
std::optional<std::filesystem::path> folder_or_warn(std::expected<std::filesystem::path, std::string> resolved,
                                                    std::string_view label);

}  // namespace host

struct LoadedAsset {
    std::string name;  // exactly as the configuration holds it
    AssetKind kind = AssetKind::Sprite;
    DrawnAsset asset;
    bool operator==(const LoadedAsset&) const = default;
};

struct LoadedAssets {
    std::vector<LoadedAsset> entries;

    // A copy of the first entry of that kind and name (byte for byte), or NotFound.
    std::expected<DrawnAsset, DrawnError> find(AssetKind kind, std::string_view name) const;
};

}  // namespace zembrio
