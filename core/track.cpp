#include "core/track.hpp"

#include <algorithm>

#include "core/util/numeric.hpp"

namespace zembrio::track {

TrackNotes wrap_notes(const TrackNotes& notes, std::uint64_t strip_len) {
    if (strip_len == 0) return notes;
    TrackNotes out;
    for (const auto& [step, note] : notes) out.insert_or_assign(step % strip_len, note);
    return out;
}

std::vector<TrackNote> due_notes(TrackSequencer& sequencer, std::uint64_t step) {
    const std::uint64_t start =
        sequencer.last_step ? saturating_add<std::uint64_t>(*sequencer.last_step, 1) : 0;
    sequencer.last_step = step;
    std::vector<TrackNote> due;
    if (step < start) return due;
    // The scene never builds an empty strip; a zero here would otherwise divide by zero.
    const std::uint64_t strip = std::max<std::uint64_t>(sequencer.strip_len, 1);
    const std::uint64_t span = step - start;  // the range holds span + 1 steps
    if (span >= strip - 1) {
        due.reserve(sequencer.notes.size());
        for (const auto& [key, note] : sequencer.notes) due.push_back(note);
        return due;
    }
    for (std::uint64_t s = start;; ++s) {
        if (auto it = sequencer.notes.find(s % strip); it != sequencer.notes.end()) due.push_back(it->second);
        if (s == step) break;
    }
    return due;
}

}  // namespace zembrio::track
