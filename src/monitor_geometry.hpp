// The display rectangle a window process covers, in physical pixels, and its scale
// (effective DPI / 96). Produced by the monitor probe and carried to child processes by
// --origin, --size and --scale.
#pragma once

#include <cstdint>

namespace zembrio {

struct MonitorGeometry {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t w = 1;
    std::uint32_t h = 1;
    double scale = 1.0;
    bool operator==(const MonitorGeometry&) const = default;
};

}  // namespace zembrio
