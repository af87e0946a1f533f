#include "src/assets/workers.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "core/trace.hpp"
#include "core/util/format.hpp"
#include "src/host/asset_folders.hpp"
#include "src/host/folders.hpp"
#include "src/thread_name.hpp"

namespace zembrio {

namespace fs = std::filesystem;

namespace assets_worker {

std::vector<LoadedAsset> load_assigned(const Config& configuration, const AssetFolders& folders) {
    std::vector<LoadedAsset> out;
    if (!folders.kinds) return out;
    std::vector<std::pair<AssetKind, const std::optional<std::string>*>> wanted;
    const AssignmentsConfig& a = configuration.assignments;
    for (const auto* slot : {&a.big_1, &a.big_2, &a.small_1, &a.small_2, &a.small_3, &a.small_4, &a.small_5,
                             &a.small_6, &a.small_7, &a.small_8, &a.small_9}) {
        wanted.emplace_back(AssetKind::Sprite, slot);
    }
    for (const auto* slot : {&a.balloon_1, &a.balloon_2, &a.balloon_3, &a.balloon_4, &a.balloon_5}) {
        wanted.emplace_back(AssetKind::Balloon, slot);
    }
    wanted.emplace_back(AssetKind::Grass, &configuration.grass.tile);
    wanted.emplace_back(AssetKind::Decoration, &configuration.decorations.big);
    wanted.emplace_back(AssetKind::Decoration, &configuration.decorations.small);
    for (const auto& [kind, name] : wanted) {
        if (!*name) continue;
        auto asset = load_scene_asset(folders.kinds, host::scene_art_source(), kind, **name);
        if (asset) {
            out.push_back({**name, kind, std::move(*asset)});
        } else {
            trace::info(format("assets: {} {} ignored: {}", asset_kind_debug_name(kind), **name, asset.error()));
        }
    }
    return out;
}

void run(Receiver<AssetsRequest> requests, Sender<AssetsReply> replies) {
    while (auto request = requests.recv()) {
        auto assets = load_assigned(request->configuration, request->folders);
        if (!replies.send({std::move(request->configuration), request->generation, std::move(assets)})) return;
    }
}

WorkerLink<AssetsRequest, AssetsReply> start() {
    return start_worker<AssetsRequest, AssetsReply>(
        THREAD_NAME, "assets: the worker thread could not be started",
        [](Receiver<AssetsRequest> requests, Sender<AssetsReply> replies) {
            run(std::move(requests), std::move(replies));
        });
}

}  // namespace assets_worker

namespace backdrop_worker {

std::vector<BackdropTile> load_tiles(std::vector<BackdropConfig> entries, const BackdropsDir& backdrops_dir) {
    const std::optional<fs::path> folder = backdrops_dir ? backdrops_dir() : std::nullopt;
    for (BackdropConfig& entry : entries) host::resolve_backdrop_image(entry, folder);
    return load_backdrop_tiles(entries);
}

void run(Receiver<BackdropRequest> requests, Sender<BackdropReply> replies, BackdropsDir backdrops_dir) {
    while (auto request = requests.recv()) {
        auto tiles = load_tiles(std::move(request->entries), backdrops_dir);
        if (!replies.send({request->generation, std::move(tiles)})) return;
    }
}

WorkerLink<BackdropRequest, BackdropReply> start(BackdropsDir backdrops_dir) {
    return start_worker<BackdropRequest, BackdropReply>(
        THREAD_NAME, "backdrop: the worker thread could not be started",
        [backdrops_dir = std::move(backdrops_dir)](Receiver<BackdropRequest> requests,
                                                   Sender<BackdropReply> replies) {
            run(std::move(requests), std::move(replies), backdrops_dir);
        });
}

}  // namespace backdrop_worker
}  // namespace zembrio
