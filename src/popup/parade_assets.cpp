#include "src/popup/parade_assets.hpp"

#include <array>
#include <utility>

#include "core/trace.hpp"
#include "core/util/format.hpp"
#include "src/host/folders.hpp"
#include "src/store/drawn_store.hpp"
#include "src/store/track_store.hpp"

namespace zembrio::popup {
namespace {

std::expected<std::filesystem::path, std::string> text_error(std::expected<std::filesystem::path, PathsError> dir) {
    if (!dir) return std::unexpected(dir.error().text());
    return *dir;
}

}  // namespace

LibraryDirs library_dirs() {
    return LibraryDirs{
        [](AssetKind kind) -> std::expected<std::filesystem::path, std::string> {
            switch (kind) {
                case AssetKind::Sprite: return text_error(host::sprites_dir());
                case AssetKind::Balloon: return text_error(host::drawn_balloons_dir());
                case AssetKind::Grass: return text_error(host::grass_dir());
                case AssetKind::Decoration: return text_error(host::decorations_dir());
            }
            return text_error(host::drawn_dir());
        },
        [] { return text_error(host::tracks_dir()); },
    };
}

AssetFolders asset_folders_for(const Config& config) { return host::asset_folders(config, library_dirs()); }

SceneArtSource disk_art_source() {
    SceneArtSource source;
    source.load_drawn = [](const std::filesystem::path& folder, AssetKind kind, std::string_view name) {
        return drawn::load(folder, kind, name);
    };
    source.load_track = [](const std::filesystem::path& folder,
                           std::string_view name) -> std::expected<NoteMap, std::string> {
        auto notes = track::load(folder, name);
        if (!notes) return std::unexpected(format("{}", notes.error()));
        return std::move(*notes);
    };
    return source;
}

std::expected<std::filesystem::path, std::string> drawn_balloons_folder() {
    return text_error(host::drawn_balloons_dir());
}

void apply_assets_reply(Scene& scene, const AssetsReply& reply, const AssetFolders& folders) {
    // The scene's own loaders run against the answer's list: the folders only need to be
    // present for them to ask, and the source answers from the list whatever folder it is.
    const LoadedAssets loaded{reply.assets};
    SceneArtSource kept_source = scene.art_source;
    auto kept_kinds = scene.kind_folders;
    SceneArtSource from_list = kept_source;
    from_list.load_drawn = [&loaded](const std::filesystem::path&, AssetKind kind, std::string_view name) {
        return loaded.find(kind, name);
    };
    scene.art_source = std::move(from_list);
    AssetFolders listed;
    listed.kinds = std::array<std::filesystem::path, 4>{"list", "list", "list", "list"};
    listed.tracks = scene.tracks_folder;
    if (!listed.tracks && reply.configuration.audio.track) listed.tracks = folders.tracks;
    scene.apply_config(reply.configuration, listed);
    scene.art_source = std::move(kept_source);
    scene.kind_folders = std::move(kept_kinds);
    trace::info(format("config.reload applied with {} drawn assets", reply.assets.size()));
}

}  // namespace zembrio::popup
