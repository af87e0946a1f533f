#include "src/popup/parade_assets.hpp"

#include <array>
#include <utility>

#include "core/trace.hpp"
#include "core/util/format.hpp"
#include "src/host/folders.hpp"

namespace zembrio::popup {
namespace {

std::expected<std::filesystem::path, std::string> text_error(std::expected<std::filesystem::path, PathsError> dir) {
    if (!dir) return std::unexpected(dir.error().text());
    return *dir;
}

}  // namespace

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
