/*
 * Computes the window's size first and then centres it, in wide integers so that no step
 * overflows. On a 1920 × 1080 monitor with a 100-cell disc, 80 % gives 1536 × 864, the disc raises
 * the width to 100 * 16 + 32 = 1632, and the offsets are 144 and 108.
 */
#include "core/editor/window_rect.hpp"

#include <algorithm>
#include <limits>

namespace zembrio::editor {

WindowRect window_rect(std::int32_t mx, std::int32_t my, std::uint32_t mw, std::uint32_t mh, std::uint64_t disc_cols) {
    // At 1680 pixels 80 % is exactly MIN_WINDOW_W, so the two branches meet without a jump.
    const std::uint64_t a = mw < 1680 ? MIN_WINDOW_W : std::min<std::uint64_t>(std::uint64_t{mw} * 80 / 100, 1920);
    // A disc too wide for any window cannot push past the largest size a window may ask for.
    const std::uint64_t disc = std::min<std::uint64_t>(disc_cols, std::numeric_limits<std::uint32_t>::max() / 16) * 16 + 32;
    const std::uint64_t w = std::min<std::uint64_t>(std::max<std::uint64_t>(mw, MIN_WINDOW_W), std::max(a, disc));
    const std::uint64_t h = mh < 750 ? MIN_WINDOW_H : std::min<std::uint64_t>(std::uint64_t{mh} * 80 / 100, 1200);
    auto centre = [](std::int32_t origin, std::uint32_t monitor, std::uint64_t size) {
        const std::int64_t at = origin + (static_cast<std::int64_t>(monitor) - static_cast<std::int64_t>(size)) / 2;
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(at, std::numeric_limits<std::int32_t>::min(),
                                                                  std::numeric_limits<std::int32_t>::max()));
    };
    return {centre(mx, mw, w), centre(my, mh, h), static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

}  // namespace zembrio::editor
