#include "src/host/drawn_library.hpp"

#include "src/assets/drawn_hooks.hpp"
#include "src/host/folders.hpp"

namespace zembrio::host {

namespace fs = std::filesystem;

namespace {

std::expected<fs::path, std::string> as_text(std::expected<fs::path, PathsError> folder) {
    if (!folder) return std::unexpected(folder.error().text());
    return std::move(*folder);
}

std::expected<fs::path, std::string> kind_folder(AssetKind kind) {
    switch (kind) {
        case AssetKind::Sprite:
            return as_text(sprites_dir());
        case AssetKind::Balloon:
            return as_text(drawn_balloons_dir());
        case AssetKind::Grass:
            return as_text(grass_dir());
        case AssetKind::Decoration:
            return as_text(decorations_dir());
    }
    return std::unexpected(PathsError::no_config_dir().text());
}

}  // namespace

LibraryDirs library_dirs() {
    return {&kind_folder, [] { return as_text(tracks_dir()); }};
}

AssetLookup drawn_asset_lookup() {
    return AssetLookup{[dirs = library_dirs()](AssetKind kind, std::string_view name) {
        return drawn_exists(dirs, kind, name);
    }};
}

}  // namespace zembrio::host
