// The places on disk: the per-user configuration folder
// (<roaming app data>\ZEmbrio\ZEmbrio\config), the fixed folder set below it, and the
// resolving of configured backdrop pictures. Nothing is kept between calls: every
// accessor resolves the folder afresh and creates what it names.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/config.hpp"
#include "core/config_error.hpp"

namespace zembrio::host {

namespace fs = std::filesystem;

// The roaming and local application-data folders, resolved together.
struct UserFolders {
    fs::path roaming;
    fs::path local;
};
using FolderLookup = std::function<std::optional<UserFolders>()>;

// The lookup every accessor uses: on Windows the known-folder lookup; elsewhere there is
// none (no configuration folder). Tests install one that names a temporary folder.
// Returns the previous lookup; install before other threads use the folders.
FolderLookup set_folder_lookup(FolderLookup lookup);

// The fixed folder set below a base folder, paths only.
struct AppFolders {
    fs::path balloons;
    fs::path drawn;
    fs::path sprites;
    fs::path drawn_balloons;
    fs::path grass;
    fs::path decorations;
    fs::path drafts;
    fs::path presets;
    fs::path tracks;
    fs::path backdrops;

    static AppFolders of(const fs::path& base);
};

// The configuration folder; nothing is created.
std::expected<fs::path, PathsError> project_config_dir();
// The configuration folder, created with all parents.
std::expected<fs::path, PathsError> config_dir();
// <config>\config.toml (the folder created), or the PathsError's text.
std::expected<fs::path, std::string> config_path();

// Each created with all parents. The kind folders are the AppFolders of the drawn
// folder: <config>\drawn\drawn\sprites and so on.
std::expected<fs::path, PathsError> balloons_dir();
std::expected<fs::path, PathsError> tracks_dir();
std::expected<fs::path, PathsError> drawn_dir();
std::expected<fs::path, PathsError> sprites_dir();
std::expected<fs::path, PathsError> drawn_balloons_dir();
std::expected<fs::path, PathsError> grass_dir();
std::expected<fs::path, PathsError> decorations_dir();

// <config>\backdrops, computed and not created; none without a configuration folder.
std::optional<fs::path> backdrops_dir();

// Rewrites a relative `image` text into the path of that picture in the backdrops folder
// (whether or not it exists). Blank and absolute texts, texts with a ".." component, root-
// or drive-relative texts ("\x", "C:x"), an unknown folder and a folder that is not
// absolute leave the entry as it is.
void resolve_backdrop_image(BackdropConfig& entry, const std::optional<fs::path>& backdrops_dir);

}  // namespace zembrio::host
