#include "core/track.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace zembrio {
namespace {

std::string read(std::string_view json) {
    auto doc = TrackDoc::deserialize(json);
    if (!doc) return doc.error().text();
    std::string out = format("v{}", doc->version);
    for (const auto& [step, n] : doc->note_map()) {
        out += format(" {}:{}/{}/{}", step, n.pitch, n.duration_steps, n.velocity);
    }
    return out;
}

TEST(Track, NameRule) {
    EXPECT_TRUE(track::validate_name("tune_1-a"));
    EXPECT_TRUE(track::validate_name(std::string(24, 'z')));
    for (const std::string& bad : {std::string(25, 'a'), std::string("Tune"), std::string("")}) {
        auto r = track::validate_name(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().message(),
                  format("illegal track name {} (use a-z, 0-9, '-' or '_', max 24 characters)", bad));
    }
}

TEST(Track, ReadsDocuments) {
    const auto note = [](int step, int pitch) {
        return format("{{\"step\":{},\"pitch\":{},\"duration_steps\":2,\"velocity\":100}}", step, pitch);
    };
    EXPECT_EQ(read("{\"version\":1,\"notes\":[" + note(5, 48) + "," + note(2, 50) + "," + note(5, 59) + "]}"),
              "v1 2:50/2/100 5:59/2/100");
    // Unknown members are skipped; values are not checked beyond their type.
    EXPECT_EQ(
        read(
            R"({"x":[{}],"notes":[{"velocity":0,"pitch":200,"step":0,"duration_steps":0,"y":1}],"version":2})"),
        "v2 0:200/0/0");
    EXPECT_EQ(read(R"({"version":1,"notes":[]})"), "v1");
    EXPECT_EQ(read(R"({"version":1})"), "missing field `notes` at line 1 column 13");
    EXPECT_EQ(read(R"({"notes":[]})"), "missing field `version` at line 1 column 12");
    EXPECT_EQ(read(R"({"version":1,"notes":[{"step":1,"pitch":1,"duration_steps":1}]})"),
              "missing field `velocity` at line 1 column 61");
    EXPECT_EQ(read(R"({"version":1,"notes":[{"step":1,"pitch":256,"duration_steps":1,"velocity":1}]})"),
              "invalid value: integer `256`, expected u8 at line 1 column 43");
    EXPECT_EQ(read(R"({"version":1,"version":1,"notes":[]})"),
              "duplicate field `version` at line 1 column 23");
    EXPECT_EQ(read(R"([1,[]])"), "invalid type: sequence, expected struct TrackDoc at line 1 column 1");
    EXPECT_EQ(read(R"({"version":1,"notes":[5]})"),
              "invalid type: integer `5`, expected struct TrackNote at line 1 column 23");
    EXPECT_EQ(read(R"({"version":1,"notes":[]} [])"), "trailing characters at line 1 column 26");
}

TEST(Track, WritesNotesInStepOrder) {
    const NoteMap notes{{300, {59, 4, 100}}, {7, {48, 1, 90}}};
    EXPECT_EQ(track::to_json(notes),
              "{\n"
              "  \"version\": 1,\n"
              "  \"notes\": [\n"
              "    {\n"
              "      \"step\": 7,\n"
              "      \"pitch\": 48,\n"
              "      \"duration_steps\": 1,\n"
              "      \"velocity\": 90\n"
              "    },\n"
              "    {\n"
              "      \"step\": 300,\n"
              "      \"pitch\": 59,\n"
              "      \"duration_steps\": 4,\n"
              "      \"velocity\": 100\n"
              "    }\n"
              "  ]\n"
              "}");
    EXPECT_EQ(track::to_json({}), "{\n  \"version\": 1,\n  \"notes\": []\n}");
    EXPECT_EQ(TrackDoc::deserialize(track::to_json(notes))->note_map(), notes);
}

TEST(Track, WrapsOntoTheStrip) {
    const NoteMap notes{{3, {48, 1, 100}}, {266, {50, 2, 100}}, {10, {52, 1, 100}}};
    EXPECT_EQ(track::wrap_notes(notes, 263), (NoteMap{{3, {50, 2, 100}}, {10, {52, 1, 100}}}));
    EXPECT_EQ(track::wrap_notes(notes, 0), notes);
}

std::vector<int> pitches(const std::vector<Note>& notes) {
    std::vector<int> out;
    for (const Note& n : notes) out.push_back(n.pitch);
    return out;
}

TEST(Track, DueNotesFollowTheSteps) {
    NoteSequencer seq;
    seq.strip = 263;
    // The pitch of each note is its slot (mod 256) so results read as slot lists.
    for (std::uint64_t slot : {0, 1, 2, 11, 12, 100, 260, 261, 262}) {
        seq.notes[slot] = Note{static_cast<std::uint8_t>(slot), 1, 100};
    }
    using V = std::vector<int>;
    EXPECT_EQ(pitches(track::due_notes(seq, 0)), (V{0}));
    EXPECT_EQ(pitches(track::due_notes(seq, 10)), (V{1, 2}));
    EXPECT_EQ(pitches(track::due_notes(seq, 12)), (V{11, 12}));
    EXPECT_EQ(pitches(track::due_notes(seq, 12)), V{});
    // 13..300 is 288 steps, more than the strip: every note once, in slot order.
    EXPECT_EQ(pitches(track::due_notes(seq, 300)), (V{0, 1, 2, 11, 12, 100, 4, 5, 6}));
    // Going back plays nothing but moves the last step.
    EXPECT_EQ(pitches(track::due_notes(seq, 259)), V{});
    EXPECT_EQ(pitches(track::due_notes(seq, 265)), (V{4, 5, 6, 0, 1, 2}));
    EXPECT_EQ(seq.last_step, 265u);
}

TEST(Track, DueNotesAtTheEdges) {
    const auto max = std::numeric_limits<std::uint64_t>::max();
    NoteSequencer seq;
    seq.strip = 263;
    // Priming with no notes, then the notes arrive.
    EXPECT_TRUE(track::due_notes(seq, 500).empty());
    seq.notes = {{0, {1, 1, 1}}, {(501 % 263), {2, 1, 1}}};
    EXPECT_EQ(pitches(track::due_notes(seq, 501)), std::vector<int>{2});

    // A first call at the last step covers the whole range without overflow.
    NoteSequencer far;
    far.strip = 263;
    far.notes = {{0, {1, 1, 1}}, {7, {2, 1, 1}}};
    EXPECT_EQ(pitches(track::due_notes(far, max)), (std::vector<int>{1, 2}));
    // At the last step the start stays there: the same step again covers only that
    // step's slot (103, which holds nothing).
    EXPECT_EQ(pitches(track::due_notes(far, max)), (std::vector<int>{}));

    NoteSequencer none;
    none.notes = {{4, {9, 1, 1}}};
    EXPECT_EQ(pitches(track::due_notes(none, 0)), std::vector<int>{9});  // strip 0: every note
    NoteSequencer one;
    one.strip = 1;
    one.notes = {{0, {3, 1, 1}}};
    EXPECT_EQ(pitches(track::due_notes(one, 0)), std::vector<int>{3});
    EXPECT_EQ(pitches(track::due_notes(one, 1)), std::vector<int>{3});

    // A long strip is looked up by slot, not walked step by step.
    NoteSequencer wide;
    wide.strip = max;
    wide.notes = {{1, {5, 1, 1}}, {max - 2, {6, 1, 1}}};
    (void)track::due_notes(wide, 0);
    EXPECT_EQ(pitches(track::due_notes(wide, max - 2)), (std::vector<int>{5, 6}));
}

}  // namespace
}  // namespace zembrio
