#include "src/host/asset_folders.hpp"

#include <array>
#include <utility>

#include "core/trace.hpp"
#include "core/util/format.hpp"
#include "src/host/folders.hpp"
#include "src/store/drawn_store.hpp"
#include "src/store/track_store.hpp"

namespace zembrio::host {

AssetFolders asset_folders(const Config& config) {
    using Accessor = std::expected<fs::path, PathsError> (*)();
    static constexpr std::array<std::pair<Accessor, const char*>, 4> kinds{{
        {&sprites_dir, "drawn sprite"},
        {&drawn_balloons_dir, "drawn balloon"},
        {&grass_dir, "drawn grass"},
        {&decorations_dir, "drawn decoration"},
    }};
    AssetFolders folders;
    std::array<fs::path, 4> paths;
    bool all = true;
    for (std::size_t i = 0; i < kinds.size() && all; ++i) {
        auto folder = kinds[i].first();
        if (folder) {
            paths[i] = std::move(*folder);
        } else {
            trace::warn(format("the {} folder is unavailable: {}", kinds[i].second, folder.error().text()));
            all = false;
        }
    }
    if (all) folders.kinds = std::move(paths);
    if (config.audio.track) {
        auto tracks = tracks_dir();
        if (tracks) {
            folders.tracks = std::move(*tracks);
        } else {
            trace::warn(format("the track folder is unavailable: {}", tracks.error().text()));
        }
    }
    return folders;
}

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
