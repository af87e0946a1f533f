// The drawing editor's own process: the hidden `editor --origin X,Y --size W,H` verb opens
// the ZEmbrioEditor window centred on that monitor rectangle, runs the editor state at
// 30 frames a second and ends when Escape or the window's close ends it.
#pragma once

#include <cstdint>

#include "src/cli/dispatch.hpp"

namespace zembrio::editor_window {

// 0 after a normal close, 1 on a configuration, window or event-loop failure, 2 for a
// size of 0 on either side.
int run_editor(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, const cli::Console& console);

}  // namespace zembrio::editor_window
