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

// A configured chord the daemon would not bind, for a check of the file before any daemon
// starts with it. `key` is its [hotkey] key. `ends_daemon`: the start (or its listener,
// for a chord that binds Esc) fails on it, `text` being the failure's text; otherwise the
// daemon drops the editor chord with a warning, `text` its reason, and runs on without it.
struct ChordFault {
    std::string key;
    bool ends_daemon = false;
    std::string text;
    bool operator==(const ChordFault&) const = default;
};

// Each chord judged alone by the same rules as the start and the listener, so a file with
// two faulty chords has both named (a daemon would stop at the first).
std::vector<ChordFault> chord_faults(std::string_view parade_chord, std::string_view editor_chord);

}  // namespace zembrio::daemon
