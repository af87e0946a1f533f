// The parade window process: the bare executable and the hidden `popup` verb open the paced
// fullscreen parade on a display and run it until Escape or a close request.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "core/config.hpp"
#include "src/cli/dispatch.hpp"
#include "src/monitor_geometry.hpp"

namespace zembrio::popup {

struct PopupError {
    enum class Kind { Window, Config } kind = Kind::Window;
    std::string text;
    // "window error: {}" or "config error: {}".
    std::string to_string() const;
};

// Checks the rectangle and scale, builds the parade's state and runs its event loop on this
// thread; the state is released (threads stopped and joined) before it returns.
std::expected<void, PopupError> run(const Config& config, const MonitorGeometry& target);

// No verb: the configured display. 0 after a normal close, 1 on a failure.
int run_default(const cli::Console& console);

// The `popup` verb: the rectangle and scale from the command line; 2 for a bad --scale or
// --size (the scale is checked first).
int run_verb(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, double scale,
             const cli::Console& console);

}  // namespace zembrio::popup
