#include "core/track.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace zembrio {
namespace {

TrackNote note(std::uint8_t pitch) { return {pitch, 2, 100}; }

TEST(TrackWrap, RekeysByStepModuloTheStripLaterStepsWinning) {
    const TrackNotes notes{{1, note(60)}, {5, note(62)}, {11, note(64)}, {9, note(65)}};
    const TrackNotes wrapped = track::wrap_notes(notes, 4);
    // 1 -> 1, 5 -> 1 (replaces 1), 9 -> 1 (replaces 5), 11 -> 3
    const TrackNotes expected{{1, note(65)}, {3, note(64)}};
    EXPECT_EQ(wrapped, expected);
    EXPECT_EQ(track::wrap_notes(notes, 0), notes);
}

std::vector<std::uint8_t> pitches(const std::vector<TrackNote>& notes) {
    std::vector<std::uint8_t> out;
    for (const auto& n : notes) out.push_back(n.pitch);
    return out;
}

TEST(TrackDue, WalksTheStepsReachedSinceTheLastCall) {
    TrackSequencer seq{std::nullopt, {{0, note(60)}, {2, note(62)}, {3, note(63)}}, 5};
    // No last step: the range starts at 0.
    EXPECT_EQ(pitches(track::due_notes(seq, 0)), (std::vector<std::uint8_t>{60}));
    EXPECT_EQ(seq.last_step, 0u);
    // The same step again: the range starts at 1, lies after 0, nothing is due.
    EXPECT_TRUE(track::due_notes(seq, 0).empty());
    EXPECT_EQ(pitches(track::due_notes(seq, 3)), (std::vector<std::uint8_t>{62, 63}));
    // Steps 4..6 map onto 4, 0, 1 of the strip.
    EXPECT_EQ(pitches(track::due_notes(seq, 6)), (std::vector<std::uint8_t>{60}));
    // A step before the start gives nothing but is remembered.
    EXPECT_TRUE(track::due_notes(seq, 2).empty());
    EXPECT_EQ(seq.last_step, 2u);
}

TEST(TrackDue, AWholeStripOrMoreGivesEveryNoteOnceInKeyOrder) {
    TrackSequencer seq{5u, {{3, note(63)}, {1, note(61)}}, 4};
    // Steps 6..9 are four steps: the whole strip.
    EXPECT_EQ(pitches(track::due_notes(seq, 9)), (std::vector<std::uint8_t>{61, 63}));
    // Three steps 10..12 are less than a strip: 10 -> 2, 11 -> 3, 12 -> 0.
    EXPECT_EQ(pitches(track::due_notes(seq, 12)), (std::vector<std::uint8_t>{63}));
    // A jump of a million steps plays each note once.
    EXPECT_EQ(pitches(track::due_notes(seq, 1'000'000)), (std::vector<std::uint8_t>{61, 63}));
}

TEST(TrackDue, TheLastStepSaturates) {
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    TrackSequencer seq{max, {{max % 7, note(70)}}, 7};
    // The range starts at max (saturating), so max itself is due again.
    EXPECT_EQ(pitches(track::due_notes(seq, max)), (std::vector<std::uint8_t>{70}));
    // From no last step, the whole range 0..max covers the strip.
    TrackSequencer fresh{std::nullopt, {{2, note(72)}}, 7};
    EXPECT_EQ(pitches(track::due_notes(fresh, max)), (std::vector<std::uint8_t>{72}));
}

}  // namespace
}  // namespace zembrio
