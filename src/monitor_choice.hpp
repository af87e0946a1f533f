// Which display a window process covers: the primary one, or the one under the pointer
// (else the one whose centre is nearest). Pure; the enumeration is src/platform/monitor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/config.hpp"
#include "src/monitor_geometry.hpp"

namespace zembrio::monitor {

struct MonitorInfo {
    MonitorGeometry geometry;
    bool primary = false;
};

struct Point {
    std::int64_t x = 0;
    std::int64_t y = 0;
};

// Width or height from a rectangle's edges, raised to at least 1.
std::uint32_t extent(std::int32_t from, std::int32_t to);

// Whether the display's half-open rectangle holds the point: a point on the right or bottom
// edge belongs to the display beyond it.
bool holds(const MonitorGeometry& display, std::int64_t x, std::int64_t y);

// The display that borderless fullscreen at (x, y) covers, as an index into `displays` (in
// the system's enumeration order): the first that holds the point, else `primary` (a point
// no display holds, e.g. on a monitor unplugged since it was probed); none when there is
// neither.
std::optional<std::size_t> display_for_point(const std::vector<MonitorGeometry>& displays, std::int32_t x,
                                             std::int32_t y, std::optional<std::size_t> primary);

// `pointer` is none when it could not be read (the primary display is taken then).
std::expected<MonitorGeometry, std::string> choose(const std::vector<MonitorInfo>& monitors,
                                                   std::optional<Point> pointer, MonitorChoice choice);

}  // namespace zembrio::monitor
