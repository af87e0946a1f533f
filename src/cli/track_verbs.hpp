// The `track` verb group: list and print the stored note tracks, and point the parade at one
// (or at none) through `[audio] track` of config.toml. No track document is ever written.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "src/cli/dispatch.hpp"

namespace zembrio::cli {

int cmd_track(const TrackAction& action, Console& console);

// Writes `[audio] track` as a TOML string through the surgical editor: the value replaced in
// place, or the line added, or the table appended; the ConfigError text on failure.
std::expected<void, std::string> set_track_key(const std::filesystem::path& config_file, std::string_view name);

void install_track_handlers(Handlers& handlers);

}  // namespace zembrio::cli
