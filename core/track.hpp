// The note track as the scene plays it: notes keyed by strip step, re-keyed onto a strip
// of fixed length, and the sequencer that hands out the notes each step reaches.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace zembrio {

// One note of a track: a MIDI pitch held for `duration_steps` gait steps.
struct TrackNote {
    std::uint8_t pitch = 0;
    std::uint8_t duration_steps = 0;
    std::uint8_t velocity = 0;
    bool operator==(const TrackNote&) const = default;
};

// Notes by step; one note per step.
using TrackNotes = std::map<std::uint64_t, TrackNote>;

// The sequencer state the scene owns.
struct TrackSequencer {
    std::optional<std::uint64_t> last_step{};
    TrackNotes notes{};           // already re-keyed onto the strip
    std::uint64_t strip_len = 1;  // at least 1 as the scene builds it
    bool operator==(const TrackSequencer&) const = default;
};

namespace track {

// Every note re-keyed by its step modulo `strip_len`, visited in ascending step order so a
// later step landing on the same key replaces the earlier one; a length of 0 copies.
TrackNotes wrap_notes(const TrackNotes& notes, std::uint64_t strip_len);

// The notes due at `step`: those of the steps after the last one seen up to `step`, or
// every note once when a whole strip or more went by. Remembers `step` as seen.
std::vector<TrackNote> due_notes(TrackSequencer& sequencer, std::uint64_t step);

}  // namespace track
}  // namespace zembrio
