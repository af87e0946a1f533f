// The drawn-asset library of the configuration folder: its kind folders and tracks folder
// through the folder accessors, for the store hooks and the existence test of
// src/assets/drawn_hooks.hpp.
#pragma once

#include "core/config_repair.hpp"
#include "src/assets/asset_folders.hpp"

namespace zembrio::host {

// The kind folders (sprites_dir, drawn_balloons_dir, grass_dir, decorations_dir) and
// tracks_dir, each created on every call; a failure is the PathsError's text.
LibraryDirs library_dirs();

// host::drawn_exists over library_dirs() as the repair pass's lookup.
AssetLookup drawn_asset_lookup();

}  // namespace zembrio::host
