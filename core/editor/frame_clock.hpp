// The editor's fixed frame pacing: 30 frames a second whatever fps_cap says, and a late
// wake-up skips the frames it missed instead of running them one after another.
#pragma once

#include <chrono>

#include "core/editor/clock.hpp"

namespace zembrio::editor {

inline constexpr std::chrono::nanoseconds FRAME_PERIOD{33'333'333};

// The deadline after a frame that ran at `now` and was due at `due`: `due` advanced by whole
// periods until it lies after `now`.
inline Instant next_frame_due(Instant due, Instant now) {
    if (now < due) return due;
    return due + ((now - due) / FRAME_PERIOD + 1) * FRAME_PERIOD;
}

}  // namespace zembrio::editor
