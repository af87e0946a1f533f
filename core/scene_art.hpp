// How the scene reaches drawn art and note tracks. The core reads no files: the shell
// hands the scene the folders (AssetFolders) and the loaders that read them
// (SceneArtSource); tests hand it in-memory fakes.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/drawn.hpp"
#include "core/track.hpp"

namespace zembrio {

// The four drawn-asset kind folders (in kind order sprite, balloon, grass, decoration; all
// or none) and the tracks folder (present only when a track is configured).
struct AssetFolders {
    std::optional<std::array<std::filesystem::path, 4>> kinds{};
    std::optional<std::filesystem::path> tracks{};
    bool operator==(const AssetFolders&) const = default;
};

// The loaders behind the folders: a drawn document of a kind by name from a kind folder,
// and a note track by name from the tracks folder (its error as display text). A source
// without a loader behaves as if it had no folders.
struct SceneArtSource {
    std::function<std::expected<DrawnAsset, DrawnError>(const std::filesystem::path& folder, AssetKind kind,
                                                        std::string_view name)>
        load_drawn;
    std::function<std::expected<NoteMap, std::string>(const std::filesystem::path& folder,
                                                      std::string_view name)>
        load_track;
};

// A drawn asset through the source, or NotFound with the name when there is no folder for
// the kind (no folders at all, an empty path, or no loader).
std::expected<DrawnAsset, DrawnError> load_scene_asset(
    const std::optional<std::array<std::filesystem::path, 4>>& folders, const SceneArtSource& source,
    AssetKind kind, std::string_view name);

}  // namespace zembrio
