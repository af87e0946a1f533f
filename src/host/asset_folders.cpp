#include "src/host/asset_folders.hpp"

#include <array>
#include <utility>

#include "core/trace.hpp"
#include "core/util/format.hpp"
#include "src/assets/drawn_hooks.hpp"
#include "src/host/folders.hpp"
#include "src/store/drawn_store.hpp"
#include "src/store/track_store.hpp"

namespace zembrio::host {

LibraryDirs library_dirs() {
    return {
        .kind = [](AssetKind kind) -> std::expected<fs::path, std::string> {
            using Accessor = std::expected<fs::path, PathsError> (*)();
            // Indexed by the kind's number: sprite, balloon, grass, decoration.
            static constexpr std::array<Accessor, 4> accessors{&sprites_dir, &drawn_balloons_dir, &grass_dir,
                                                               &decorations_dir};
            auto folder = accessors[static_cast<std::size_t>(kind)]();
            if (!folder) return std::unexpected(folder.error().text());
            return std::move(*folder);
        },
        .tracks = []() -> std::expected<fs::path, std::string> {
            auto folder = tracks_dir();
            if (!folder) return std::unexpected(folder.error().text());
            return std::move(*folder);
        },
    };
}

AssetLookup drawn_asset_lookup() {
    return AssetLookup{[dirs = library_dirs()](AssetKind kind, std::string_view name) {
        return drawn_exists(dirs, kind, name);
    }};
}

AssetFolders asset_folders(const Config& config) { return asset_folders(config, library_dirs()); }

SceneArtSource scene_art_source() {
    return {
        .load_drawn = &drawn::load,
        .load_track = [](const fs::path& folder,
                         std::string_view name) -> std::expected<NoteMap, std::string> {
            auto notes = track::load(folder, name);
            if (!notes) return std::unexpected(notes.error().message());
            return std::move(*notes);
        },
    };
}

}  // namespace zembrio::host
