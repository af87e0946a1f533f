// Which display a window process covers: the primary one, or the one under the pointer
// (else the one whose centre is nearest). Pure; the enumeration is src/platform/monitor.
#pragma once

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

// `pointer` is none when it could not be read (the primary display is taken then).
std::expected<MonitorGeometry, std::string> choose(const std::vector<MonitorInfo>& monitors,
                                                   std::optional<Point> pointer, MonitorChoice choice);

}  // namespace zembrio::monitor
