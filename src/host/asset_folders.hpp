// The drawn-asset library and the note tracks as a scene reads them: the four kind folders
// (all or none) and the tracks folder, and the loaders that read a document or a track
// from those folders.
#pragma once

#include "core/config.hpp"
#include "core/scene_art.hpp"

namespace zembrio::host {

// The kind folders in the order sprite, balloon, grass, decoration, stopping at the first
// that cannot be resolved (one warning "the drawn {kind} folder is unavailable: {}", no kind
// folders); the tracks folder only when `[audio] track` is set (a failure warned "the
// track folder is unavailable: {}"). Each folder is created; never fails.
AssetFolders asset_folders(const Config& config);

// Drawn documents through the drawn-asset store, tracks through the track store.
SceneArtSource scene_art_source();

}  // namespace zembrio::host
