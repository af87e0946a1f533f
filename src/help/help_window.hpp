// The `help` verb: a window that shows the README in the parade's cell style (the body in
// 8 × 16 cells, a block-font footer in 6 × 10 cells), scrolled with the keys and the wheel,
// closed with Escape. Its own process, on its main thread.
#pragma once

#include <optional>
#include <string>

#include "src/cli/dispatch.hpp"
#include "src/cli/geometry.hpp"
#include "src/monitor_geometry.hpp"

namespace zembrio::help {

// 0 after Escape or a close (also when the window cannot be created), 1 on a failure.
int run_window(const std::string& text, const MonitorGeometry& geometry, const cli::Console& console);

// With both --origin and --size the window centres on that rectangle; otherwise on the
// configured display.
int run_verb(std::optional<cli::Origin> origin, std::optional<cli::Size> size, const cli::Console& console);

}  // namespace zembrio::help
