// The drawn-asset library and the note tracks as a scene reads them: the four kind folders
// (all or none) and the tracks folder, and the loaders that read a document or a track
// from those folders.
#pragma once

#include "core/config.hpp"
#include "core/config_repair.hpp"
#include "core/scene_art.hpp"
#include "src/assets/asset_folders.hpp"

namespace zembrio::host {

// The configuration model's folder accessors (each creates its folder).
LibraryDirs library_dirs();

// host::drawn_exists over library_dirs() as the repair pass's lookup.
AssetLookup drawn_asset_lookup();

// The asset folders of the user's profile: asset_folders(config, library_dirs()).
AssetFolders asset_folders(const Config& config);

// Drawn documents through the drawn-asset store, tracks through the track store.
SceneArtSource scene_art_source();

}  // namespace zembrio::host
