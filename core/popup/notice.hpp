// The parade's notice on the input line: its text, when it was set and how long it lives.
// Pure; the window's main thread owns it.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/popup/pacing.hpp"

namespace zembrio::popup {

struct HudMessage {
    std::string text;
    Instant set_at;
    std::chrono::steady_clock::duration life;
    bool reminder = false;  // the no-daemon reminder

    // Its life has run out at `now`; a clock that reads earlier than `set_at` counts as no time.
    bool expired(Instant now) const;
};

// Whether the notice of art that was already in the balloons folder as the parade opened may
// take the line from `shown`: a no-daemon reminder keeps it while it lives, so the start-up
// scan cannot hide it within a second.
bool start_art_notice_shows(const std::optional<HudMessage>& shown, Instant now);

}  // namespace zembrio::popup
