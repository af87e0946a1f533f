// Where the editor's window opens on a monitor: 80 % of it within bounds, wide enough for
// the balloon disc at 16-pixel cells, never below the smallest usable size, centred (a
// window larger than the monitor sticks out on both sides equally).
#pragma once

#include <cstdint>

namespace zembrio::editor {

inline constexpr std::uint32_t MIN_WINDOW_W = 1344;
inline constexpr std::uint32_t MIN_WINDOW_H = 600;

struct WindowRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    bool operator==(const WindowRect&) const = default;
};

// The monitor at (mx, my) of mw × mh pixels; disc_cols is the balloon disc's width in cells.
WindowRect window_rect(std::int32_t mx, std::int32_t my, std::uint32_t mw, std::uint32_t mh, std::uint64_t disc_cols);

}  // namespace zembrio::editor
