// Whether a child a chord started, whose window has not appeared yet, still holds the chords.
// Pure.
#pragma once

#include <chrono>

namespace zembrio::daemon {

// How long after its launch a child that shows nothing (neither its window nor a box) still
// holds the chords; past it, the child counts as hung.
inline constexpr std::chrono::seconds kShowLimit{10};

// True while the child is younger than the limit or shows a window of its own (the box of a
// failure waits for the user); false once it has shown nothing for that long: the next chord
// ends it and acts as usual.
bool holds_chords(std::chrono::steady_clock::duration since_launch, bool shows_a_window);

}  // namespace zembrio::daemon
