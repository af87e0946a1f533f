// The parade window's side of the drawn art: the library folders of the configuration
// folder, and applying a drawn-asset worker's answer to the running scene.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "core/config.hpp"
#include "core/scene.hpp"
#include "src/assets/asset_folders.hpp"
#include "src/assets/workers.hpp"

namespace zembrio::popup {

// The drawn-asset library below the configuration folder, each folder created on use.
LibraryDirs library_dirs();
// host::asset_folders over library_dirs(); the tracks folder only when `[audio]` names a track.
AssetFolders asset_folders_for(const Config& config);
// The scene's art from disk: drawn documents and note tracks in the folders it is given.
SceneArtSource disk_art_source();
// The drawn balloons folder for the balloon loader, or the folder failure's text.
std::expected<std::filesystem::path, std::string> drawn_balloons_folder();

// Takes the answer's configuration into the scene as Scene::apply_config does, with the art
// taken from the answer's list instead of the drawn folders (the same checks and trace
// lines); the tracks folder is only adopted when the scene has none yet. Ends with the
// trace line "config.reload applied with {} drawn assets".
void apply_assets_reply(Scene& scene, const AssetsReply& reply, const AssetFolders& folders);

}  // namespace zembrio::popup
