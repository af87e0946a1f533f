// The monitor probe: the desktop's displays with their full rectangles, scale factors and
// primary flag, and the one a window process covers. On the calling thread.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "core/config.hpp"
#include "src/monitor_choice.hpp"

namespace zembrio::monitor {

// The displays in enumeration order; the text when the enumeration itself fails.
std::expected<std::vector<MonitorInfo>, std::string> enumerate();

// Enumerates afresh and picks by the choice.
std::expected<MonitorGeometry, std::string> probe(MonitorChoice choice);

}  // namespace zembrio::monitor
