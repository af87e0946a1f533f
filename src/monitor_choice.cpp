#include "src/monitor_choice.hpp"

#include <algorithm>

namespace zembrio::monitor {

std::uint32_t extent(std::int32_t from, std::int32_t to) {
    const std::int64_t d = std::int64_t{to} - from;
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(d, 1, INT32_MAX));
}

bool holds(const MonitorGeometry& m, std::int64_t x, std::int64_t y) {
    return m.x <= x && x < std::int64_t{m.x} + m.w && m.y <= y && y < std::int64_t{m.y} + m.h;
}

std::optional<std::size_t> display_for_point(const std::vector<MonitorGeometry>& displays, std::int32_t x,
                                             std::int32_t y, std::optional<std::size_t> primary) {
    for (std::size_t i = 0; i < displays.size(); ++i)
        if (holds(displays[i], x, y)) return i;
    if (primary && *primary < displays.size()) return primary;
    return std::nullopt;
}

std::expected<MonitorGeometry, std::string> choose(const std::vector<MonitorInfo>& monitors,
                                                   std::optional<Point> pointer, MonitorChoice choice) {
    if (monitors.empty()) return std::unexpected(std::string("monitor query failed: no monitors enumerated"));
    const auto flagged = std::find_if(monitors.begin(), monitors.end(), [](const MonitorInfo& m) { return m.primary; });
    const MonitorInfo& primary = flagged != monitors.end() ? *flagged : monitors.front();
    if (choice == MonitorChoice::Primary || !pointer) return primary.geometry;

    const auto holds = [&](const MonitorInfo& info) {
        const MonitorGeometry& m = info.geometry;
        return m.x <= pointer->x && pointer->x < std::int64_t{m.x} + m.w && m.y <= pointer->y &&
               pointer->y < std::int64_t{m.y} + m.h;
    };
    if (const auto it = std::find_if(monitors.begin(), monitors.end(), holds); it != monitors.end())
        return it->geometry;

    const auto distance = [&](const MonitorInfo& info) {
        const MonitorGeometry& m = info.geometry;
        const std::int64_t dx = pointer->x - (std::int64_t{m.x} + m.w / 2);
        const std::int64_t dy = pointer->y - (std::int64_t{m.y} + m.h / 2);
        return dx * dx + dy * dy;
    };
    const MonitorInfo* best = &monitors.front();
    for (const auto& m : monitors)
        if (distance(m) < distance(*best)) best = &m;
    return best->geometry;
}

}  // namespace zembrio::monitor
