// Backdrop layers: converted [[backdrop]] pictures installed behind the parade. The scene
// owns its layers; conversion and installation live with the backdrop code.
#pragma once

#include <cstdint>

#include "core/grid.hpp"

namespace zembrio {

// A converted picture: cols × rows cells, each a space (transparent) or a luminance-ramp
// character with its colour. It repeats across the screen; it is never stretched.
using BackdropTile = Sprite;

// An installed backdrop.
struct BackdropLayer {
    BackdropTile tile{};  // kept to rebuild `grid` when the screen size changes
    Grid grid{};          // the tile repeated over the screen width plus one tile width
    float rate = 0.0f;    // scroll rate: 0.1, 0.25 or 0.4 for layer 0, 1 or 2
    bool operator==(const BackdropLayer&) const = default;
};

// Where one layer's band sits above the grass, computed on demand.
struct BackdropBand {
    const BackdropLayer* layer = nullptr;  // the layer it shows
    std::uint64_t top = 0;                 // grid row of the band's first row
    std::uint64_t height = 0;              // rows
    float rate = 0.0f;                     // the layer's rate
};

}  // namespace zembrio
