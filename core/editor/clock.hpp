// The editor's time: instants of the monotonic clock handed in at construction, so the
// state never reads the system's clock itself and tests drive it by hand.
#pragma once

#include <chrono>
#include <functional>

namespace zembrio::editor {

using Instant = std::chrono::steady_clock::time_point;
using Clock = std::function<Instant()>;

// Status messages stay on screen this long; drafts wait this long after a change.
inline constexpr std::chrono::milliseconds STATUS_SHOWN{2500};
inline constexpr std::chrono::seconds DRAFT_DELAY{1};

}  // namespace zembrio::editor
