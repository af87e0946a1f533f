// The parade window's side of the drawn art: the drawn balloons folder for the loader, and
// applying a drawn-asset worker's answer to the running scene.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "core/config.hpp"
#include "core/scene.hpp"
#include "src/assets/asset_folders.hpp"
#include "src/assets/workers.hpp"

namespace zembrio::popup {

// The drawn balloons folder for the balloon loader, or the folder failure's text.
std::expected<std::filesystem::path, std::string> drawn_balloons_folder();

// Takes the answer's configuration into the scene as Scene::apply_config does, with the art
// taken from the answer's list instead of the drawn folders (the same checks and trace
// lines); the tracks folder is only adopted when the scene has none yet. Ends with the
// trace line "config.reload applied with {} drawn assets".
void apply_assets_reply(Scene& scene, const AssetsReply& reply, const AssetFolders& folders);

}  // namespace zembrio::popup
