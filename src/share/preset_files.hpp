// Presets on disk: saving a look into the presets folder, listing the saved names,
// loading a preset file and applying its look to config.toml through the surgical editor
// (with a config.toml.bak). Runs on the caller's thread; keeps no state.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.hpp"
#include "core/preset.hpp"

namespace zembrio::preset {

// Writes "<trimmed name>.zembriopreset" in the presets folder (replacing one of that
// name without a backup) and gives its path.
std::expected<std::filesystem::path, PresetError> save(const std::filesystem::path& presets_folder,
                                                       std::string_view name, const Config& config);
std::expected<void, PresetError> write_atomic(const std::filesystem::path& target, std::string_view bytes);

// The preset names of the folder, sorted by bytes; nothing for a folder that cannot be read.
std::vector<std::string> list(const std::filesystem::path& presets_folder);
// The next preset name of a listing (entries that cannot be read or are not presets are
// passed over); none once the listing is exhausted or fails.
std::optional<std::string> next_name(std::filesystem::directory_iterator& listing);

// A preset file (refused above 256 MiB before it is read) as a Config.
std::expected<Config, PresetError> load(const std::filesystem::path& path);
// Writes the look of the Config into config.toml; everything outside the look's keys and
// tables stays byte for byte. Refusals leave the file as it was.
std::expected<void, PresetError> apply(const std::filesystem::path& config_file, const Config& config);

}  // namespace zembrio::preset
