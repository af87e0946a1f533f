#include "core/popup/grid_size.hpp"

#include <algorithm>

#include "core/util/numeric.hpp"

namespace zembrio {

GridSize grid_size_for(std::uint32_t width, std::uint32_t height, std::uint64_t max_cols) {
    GridSize g;
    g.cell_h = std::max<std::uint32_t>(height / 360, 3);
    g.cell_w = std::max<std::uint32_t>(round_to<std::uint32_t>(2.0 * static_cast<double>(g.cell_h) / 3.0), 2);
    g.cols = std::min<std::uint64_t>(std::max<std::uint64_t>(max_cols, 8), std::max<std::uint64_t>(width / g.cell_w, 1));
    g.rows = std::max<std::uint64_t>(height / g.cell_h, 1);
    return g;
}

BalloonRadii balloon_radii(const GridSize& grid, const BalloonsConfig& balloons) {
    const std::uint32_t r = std::max<std::uint32_t>(balloons.balloon_radius_rows, 1);
    const float ratio = grid.cell_w == 0 ? 0.0f : static_cast<float>(grid.cell_h) / static_cast<float>(grid.cell_w);
    const std::int64_t rx = round_to<std::int64_t>(ratio * static_cast<float>(r));
    return {std::max<std::int64_t>(rx, 2), static_cast<std::int64_t>(r)};
}

}  // namespace zembrio
