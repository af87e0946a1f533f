// The parade window's character grid for a window size, and the balloon radii that grid
// asks of balloon pictures.
#pragma once

#include <cstdint>

#include "core/config.hpp"

namespace zembrio {

struct GridSize {
    std::uint64_t cols = 0;
    std::uint64_t rows = 0;
    std::uint32_t cell_w = 0;
    std::uint32_t cell_h = 0;
    bool operator==(const GridSize&) const = default;
};

// About 360 rows of cells at least 2 × 3 pixels (cell_w two thirds of cell_h), at most
// max(max_cols, 8) columns.
GridSize grid_size_for(std::uint32_t width, std::uint32_t height, std::uint64_t max_cols);

struct BalloonRadii {
    std::int64_t rx = 2;
    std::int64_t ry = 1;
    bool operator==(const BalloonRadii&) const = default;
};

// ry = max(balloon_radius_rows, 1) and rx = max(2, round(cell_h / cell_w × ry)) in f32, so a
// balloon looks round on cells that are taller than wide.
BalloonRadii balloon_radii(const GridSize& grid, const BalloonsConfig& balloons);

}  // namespace zembrio
