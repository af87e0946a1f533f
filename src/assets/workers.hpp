// The parade window's two loading threads: `zembrio-assets` loads the drawn art the
// configuration assigns, `zembrio-backdrop` turns the [[backdrop]] pictures into tiles.
// Each answers every request on its reply channel with the request's generation, so the
// parade window can drop answers that newer requests have overtaken. The threads are
// detached; each ends when its requests disconnect or its replies cannot be delivered.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/config.hpp"
#include "core/layer.hpp"
#include "core/trace.hpp"
#include "src/assets/asset_folders.hpp"
#include "src/channel.hpp"
#include "src/thread_name.hpp"

namespace zembrio {

struct AssetsRequest {
    Config configuration;  // a whole copy; only the assignments, grass tile and decorations are read
    std::uint64_t generation = 0;
    AssetFolders folders;
};

struct AssetsReply {
    Config configuration;  // the request's copy, so the receiver applies the art to what named it
    std::uint64_t generation = 0;
    std::vector<LoadedAsset> assets;  // one entry per assigned name that loaded, in load order
};

struct BackdropRequest {
    std::uint64_t generation = 0;
    std::vector<BackdropConfig> entries;
};

struct BackdropReply {
    std::uint64_t generation = 0;
    std::vector<BackdropTile> tiles;
};

// The `backdrops` folder of the configuration folder, computed (not created) per request;
// none when the configuration folder cannot be determined (host::backdrops_dir).
using BackdropsDir = std::function<std::optional<std::filesystem::path>()>;

// A worker's ends that the parade window keeps. When the thread could not be started its
// own ends are gone already: every send fails and nothing ever arrives.
template <class Request, class Reply>
struct WorkerLink {
    Sender<Request> requests;
    Receiver<Reply> replies;
};

// Starts a detached worker thread running `body` over the far ends of a fresh request
// and reply channel, named `thread_name` unless that is null. When the thread cannot be
// started `failure` is traced, and the ends returned fail every send.
template <class Request, class Reply, class Body>
WorkerLink<Request, Reply> start_worker(const char* thread_name, const char* failure, Body body) {
    auto [request_tx, request_rx] = make_channel<Request>();
    auto [reply_tx, reply_rx] = make_channel<Reply>();
    try {
        std::thread(
            [thread_name, body = std::move(body)](Receiver<Request> requests, Sender<Reply> replies) mutable {
                if (thread_name != nullptr) name_current_thread(thread_name);
                body(std::move(requests), std::move(replies));
            },
            std::move(request_rx), std::move(reply_tx))
            .detach();
    } catch (const std::system_error&) {
        // The thread's ends went with it, so the caller's sends fail from now on.
        trace::warn(failure);
    }
    return {std::move(request_tx), std::move(reply_rx)};
}

namespace assets_worker {

inline constexpr const char* THREAD_NAME = "zembrio-assets";

// The assigned art of one configuration in the fixed order (duck slots, balloon slots,
// grass tile, decorations); an asset that fails costs one trace line.
std::vector<LoadedAsset> load_assigned(const Config& configuration, const AssetFolders& folders);

void run(Receiver<AssetsRequest> requests, Sender<AssetsReply> replies);

WorkerLink<AssetsRequest, AssetsReply> start();

}  // namespace assets_worker

namespace backdrop_worker {

inline constexpr const char* THREAD_NAME = "zembrio-backdrop";

// Resolves every entry and converts the pictures; failures are traced by the converter.
std::vector<BackdropTile> load_tiles(std::vector<BackdropConfig> entries, const BackdropsDir& backdrops_dir);

void run(Receiver<BackdropRequest> requests, Sender<BackdropReply> replies, BackdropsDir backdrops_dir);

WorkerLink<BackdropRequest, BackdropReply> start(BackdropsDir backdrops_dir);

}  // namespace backdrop_worker
}  // namespace zembrio
