// The walk of a line from (x0, y0) to (x1, y1) exactly as the line rule is written, one
// point at a time with the glyph of the step that reached it: the reference for
// Grid::draw_line and for the ropes of a drawn frame.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace zembrio::testing {

struct WalkPoint {
    std::int64_t x, y;
    char32_t glyph;
};

inline std::vector<WalkPoint> line_walk(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    const auto glyph_of = [](std::int64_t ddx, std::int64_t ddy) -> char32_t {
        if (ddx == 0) return U'|';
        if (ddy == 0) return U'-';
        return (ddx > 0) == (ddy > 0) ? U'\\' : U'/';
    };
    const std::int64_t dx = std::llabs(x1 - x0), dy = std::llabs(y1 - y0);
    const std::int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    std::int64_t err = dx - dy, x = x0, y = y0;
    std::vector<WalkPoint> points{{x, y, U'|'}};
    while (x != x1 || y != y1) {
        if (points.size() > static_cast<std::size_t>(dx + dy + 1)) return {};  // a walk that does not end
        const std::int64_t e2 = 2 * err, px = x, py = y;
        if (x != x1 && e2 >= -dy) {
            x += sx;
            err -= dy;
        }
        if (y != y1 && e2 <= dx) {
            y += sy;
            err += dx;
        }
        points.push_back({x, y, glyph_of(x - px, y - py)});
    }
    if (points.size() > 1) points[0].glyph = points[1].glyph;
    return points;
}

}  // namespace zembrio::testing
