// The sharing verbs: `export` writes the parade as a page, a GIF or a package by the file's
// extension, `import` brings a package's art, assignments and look in, `preset` saves, lists
// and applies looks in the presets folder, and `config export` writes the look's manifest.
// Thin handlers over the sharing code: they check options, pick defaults and names, resolve
// the folders and turn results into lines and exit codes.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/config.hpp"
#include "core/package.hpp"
#include "src/cli/dispatch.hpp"
#include "src/cli/render_verbs.hpp"
#include "src/share/package_files.hpp"

namespace zembrio::cli {

// The names a creation gets without --name.
inline constexpr const char* DEFAULT_PAGE_NAME = "a zembrio parade";
inline constexpr const char* DEFAULT_PACKAGE_NAME = "zembrio package";
inline constexpr const char* CONFIG_MANIFEST_NAME = "zembrio config";

// One loop of the parade at the rate, in single precision: round(fps × loop_seconds), at
// least 1, at most the recorders' limit.
std::uint32_t default_frame_count(std::uint32_t fps, float loop_seconds);

// config.toml and the four drawn-asset kind folders, each folder created; the first folder
// that cannot be resolved is the error.
std::expected<ShareFolders, PackageError> share_folders();

int cmd_export(const std::filesystem::path& file, std::uint32_t fps, std::optional<std::uint32_t> frames,
               std::uint32_t scale, const std::optional<std::string>& name, Console& console);
int cmd_import(const std::filesystem::path& file, Console& console);
int cmd_preset(const PresetAction& action, Console& console);
int cmd_config_export(const std::filesystem::path& file, Console& console);

// Installs export, import and preset (`config export` is the config group's, over
// cmd_config_export).
void install_share_handlers(Handlers& handlers, PathFromOs to_path);

}  // namespace zembrio::cli
