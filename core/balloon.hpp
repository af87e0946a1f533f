// The elliptical disc that every balloon is cut to. The Sprite operations (blank,
// crop_to_ink, despeckle, cells) declared with Sprite in core/grid.hpp live in
// balloon.cpp as well.
#pragma once

#include <cstdint>
#include <vector>

#include "core/grid.hpp"

namespace zembrio::balloon {

// One cell of a disc: its offset from the centre and its normalised distance d
// (0 at the centre, at most 1).
struct DiscOffset {
    std::int64_t dx = 0;
    std::int64_t dy = 0;
    float d = 0.0f;
    bool operator==(const DiscOffset&) const = default;
};

// The cells of the ellipse with radii rx, ry (in cells), rows top to bottom and each row
// left to right; empty unless both radii are finite and positive.
std::vector<DiscOffset> disc_offsets(float rx, float ry);

// w × h bytes, row-major: 1 inside the ellipse centred at (w / 2, h / 2), else 0.
std::vector<std::uint8_t> disc_mask(std::uint64_t w, std::uint64_t h, float rx, float ry);

}  // namespace zembrio::balloon
