// The balloon verbs: `add` turns a picture, `add-from-text` a text-art file, into balloon art
// by putting the file into the balloons folder with its sprite cache beside it, stamped with
// the radii the parade on the configured monitor asks for.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/config.hpp"
#include "core/grid.hpp"
#include "core/popup/grid_size.hpp"
#include "src/cli/dispatch.hpp"
#include "src/cli/render_verbs.hpp"
#include "src/monitor_geometry.hpp"

namespace zembrio::cli {

// The display the parade would cover for a monitor choice, or the probe's failure text.
using MonitorProbe = std::function<std::expected<MonitorGeometry, std::string>(MonitorChoice)>;

int cmd_add(const std::filesystem::path& image, const MonitorProbe& probe, Console& console);
int cmd_add_from_text(const std::filesystem::path& file, const MonitorProbe& probe, Console& console);

// The radii of the parade's grid on the probed monitor; without one (after a warning) those of
// a 1080-pixel-high display.
BalloonRadii balloon_radii_for_target(const Config& config, const MonitorProbe& probe);

// Puts the source into the balloons folder (or leaves it where it is inside it) and writes
// its cache; prints the outcome.
int install_balloon(const std::filesystem::path& source, const Sprite& sprite, BalloonRadii radii,
                    Console& console);

// The n-th other name for a taken file name: "{stem}-{n}.{ext}", or "{stem}-{n}" without an
// extension.
std::string numbered_name(std::string_view stem, const std::optional<std::string>& extension, std::uint32_t n);

// The last n a numbered name takes.
inline constexpr std::uint32_t NUMBERED_NAME_LIMIT = 999;

void install_balloon_handlers(Handlers& handlers, PathFromOs to_path, MonitorProbe probe);

}  // namespace zembrio::cli
