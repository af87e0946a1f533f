// Which of the two configured chords the daemon binds, decided before the listener starts. Pure.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "src/daemon/chord_matcher.hpp"
#include "src/daemon/daemon_error.hpp"

namespace zembrio::daemon {

// A trace line to write, in order.
struct TraceNote {
    bool warning = false;
    std::string text;
};

struct BindingPlan {
    // The parade binding first, then the editor binding when it is kept; or the failure that
    // ends the daemon (a parade chord that does not parse or has no key).
    std::expected<std::vector<hotkey::Binding>, DaemonError> bindings;
    std::vector<TraceNote> notes;
};

// The chord texts exactly as configured ([hotkey] windows and editor).
BindingPlan plan_bindings(std::string_view parade_chord, std::string_view editor_chord);

}  // namespace zembrio::daemon
