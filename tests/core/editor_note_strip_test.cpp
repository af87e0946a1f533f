// The note strip: toggling with its bounded undo, entering TRK, the queued requests and
// the replies, the close, and the edit count that keeps later edits unsaved.
#include "core/editor/note_strip.hpp"

#include <gtest/gtest.h>

#include "tests/core/editor_test_support.hpp"
#include "tests/core/trace_capture.hpp"

namespace zembrio::editor {
namespace {

using namespace test;

struct Strip : ::testing::Test {
    FakeClock clock;
    Config file = Config::defaults();
    std::shared_ptr<std::map<std::string, NoteMap>> disk = std::make_shared<std::map<std::string, NoteMap>>();
    EditorState s = [&] {
        EditorState st = new_state(Config::defaults(), clock.clock());
        st.hooks.read_config = [this]() -> std::expected<Config, ConfigError> { return file; };
        st.hooks.list_tracks = [d = disk] {
            std::vector<std::string> names;
            for (const auto& [name, notes] : *d) names.push_back(name);
            return names;
        };
        st.hooks.load_track = [d = disk](std::string_view name) -> std::expected<NoteMap, TrackError> {
            const auto it = d->find(std::string(name));
            if (it == d->end()) return std::unexpected(TrackError{TrackError::NotFound{std::string(name)}});
            return it->second;
        };
        st.hooks.save_track = [d = disk](std::string_view name,
                                         const NoteMap& notes) -> std::expected<void, TrackError> {
            (*d)[std::string(name)] = notes;
            return {};
        };
        return st;
    }();
};

TEST_F(Strip, ToggleUndoRedo) {
    open_track(s);
    s.trk.palette = 4;
    toggle_note(s, 3);
    EXPECT_EQ(s.trk.notes.at(3), (Note{52, 1, 100}));
    toggle_note(s, 3);
    EXPECT_TRUE(s.trk.notes.empty());
    EXPECT_TRUE(undo_note(s));
    EXPECT_EQ(s.trk.notes.at(3), (Note{52, 1, 100}));
    EXPECT_TRUE(undo_note(s));
    EXPECT_TRUE(s.trk.notes.empty());
    EXPECT_FALSE(undo_note(s));
    EXPECT_TRUE(redo_note(s));
    EXPECT_EQ(s.trk.notes.size(), 1u);
    EXPECT_EQ(s.trk.notes_state, 2);
    toggle_note(s, 263);  // beyond the default 263 steps
    EXPECT_EQ(s.trk.notes.count(263), 0u);
    EXPECT_EQ(s.info_line, "TRACK: -  PITCH E3  NOTES 1  STEPS 263");
}

TEST_F(Strip, UndoKeepsTheLast200) {
    open_track(s);
    for (std::uint64_t step = 0; step < 201; ++step) toggle_note(s, step);
    int undone = 0;
    while (undo_note(s)) ++undone;
    EXPECT_EQ(undone, 200);
    EXPECT_EQ(s.trk.notes.size(), 1u);
    EXPECT_EQ(s.trk.notes.count(0), 1u);
}

TEST_F(Strip, FirstEntryLoadsTheConfiguredTrackFolded) {
    file.audio.track = "tune";
    file.audio.strip_steps = 16;
    (*disk)["tune"] = NoteMap{{1, Note{48, 1, 100}}, {17, Note{50, 1, 100}}, {20, Note{52, 1, 100}}};
    s.scroll_x = 7;
    open_track(s);
    EXPECT_EQ(s.mode, EditorMode::TRK);
    EXPECT_EQ(s.trk.track_name, "tune");
    EXPECT_EQ(s.trk.strip_len, 16u);
    EXPECT_EQ(s.trk.notes, (NoteMap{{1, Note{50, 1, 100}}, {4, Note{52, 1, 100}}}));  // 17 wins slot 1
    EXPECT_EQ(s.trk.track_names, (std::vector<std::string>{"tune"}));
    EXPECT_EQ(s.saved_scroll_x, 7u);
    EXPECT_EQ(s.scroll_x, 0u);
    // Coming back keeps the notes and the name; the length and the list are read again.
    toggle_note(s, 9);
    show_canvas(s);
    EXPECT_EQ(s.scroll_x, 7u);
    file.audio.track = "other";
    file.audio.strip_steps = 8;
    open_track(s);
    EXPECT_EQ(s.trk.track_name, "tune");
    EXPECT_EQ(s.trk.strip_len, 8u);
    EXPECT_EQ(s.trk.notes.size(), 3u);
}

TEST_F(Strip, MissingConfiguredTrackWarnsOnce) {
    file.audio.track = "gone";
    zembrio::test::clear_trace();
    open_track(s);
    EXPECT_EQ(s.status, "LOAD FAILED: no track named gone");
    EXPECT_TRUE(s.trk.notes.empty());
    EXPECT_EQ(s.trk.notes_state, 1);
    const auto lines = zembrio::test::trace_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "WARN editor.track error: no track named gone"),
              lines.end());
}

TEST_F(Strip, RequestsCheckTheName) {
    open_track(s);
    for (const char* bad : {"", "Tune", "a b"}) {
        s.trk.track_name = bad;
        EXPECT_FALSE(request_track_save(s)) << bad;
        EXPECT_FALSE(request_track_play(s)) << bad;
    }
    EXPECT_FALSE(s.trk.track_request);
    EXPECT_FALSE(request_track_load(s, "Bad"));
    s.trk.track_name = "  tune ";
    toggle_note(s, 2);
    ASSERT_TRUE(request_track_save(s));
    const auto& save = std::get<track_request::Save>(*s.trk.track_request);
    EXPECT_EQ(save.name, "tune");
    EXPECT_EQ(save.notes.size(), 1u);
    ASSERT_TRUE(request_track_play(s));  // replaces the save not yet taken
    EXPECT_EQ(std::get<track_request::Select>(*s.trk.track_request).name, "tune");
    EXPECT_EQ(track_action_word(*s.trk.track_request), "SELECT");
}

TEST_F(Strip, RepliesSetTheStatusAndTheSavedState) {
    open_track(s);
    s.trk.track_name = "tune";
    toggle_note(s, 2);
    ASSERT_TRUE(request_track_save(s));
    const auto edits = std::get<track_request::Save>(*s.trk.track_request).edits;
    s.trk.track_request.reset();
    toggle_note(s, 5);  // after the save was queued
    apply_track_reply(s, track_reply::Saved{"tune", edits}, clock.now());
    EXPECT_EQ(s.status, "SAVED tune");
    EXPECT_EQ(s.trk.notes_state, 2);
    EXPECT_TRUE(notes_unsaved(s));
    ASSERT_TRUE(request_track_save(s));
    apply_track_reply(s,
                      track_reply::Saved{"tune", std::get<track_request::Save>(*s.trk.track_request).edits},
                      clock.now());
    EXPECT_EQ(s.trk.notes_state, 1);
    EXPECT_FALSE(notes_unsaved(s));

    apply_track_reply(s, track_reply::Loaded{"other", NoteMap{{300, Note{59, 1, 100}}}}, clock.now());
    EXPECT_EQ(s.trk.notes, (NoteMap{{300 % 263, Note{59, 1, 100}}}));
    EXPECT_EQ(s.trk.track_name, "other");
    EXPECT_FALSE(undo_note(s));
    EXPECT_EQ(s.status, "LOADED other");
    apply_track_reply(s, track_reply::Selected{"other"}, clock.now());
    EXPECT_EQ(s.status, "PARADE PLAYS other");
    apply_track_reply(s, track_reply::Failed{"LOAD", "NO TRACK FOLDER"}, clock.now());
    EXPECT_EQ(s.status, "LOAD FAILED: NO TRACK FOLDER");
}

TEST_F(Strip, CloseFlushesAQueuedSave) {
    open_track(s);
    s.trk.track_name = "tune";
    toggle_note(s, 2);
    EXPECT_FALSE(flush_track_save(s));  // nothing queued
    ASSERT_TRUE(request_track_save(s));
    EXPECT_TRUE(flush_track_save(s));
    EXPECT_EQ(disk->at("tune").size(), 1u);
    EXPECT_EQ(s.status, "SAVED tune");
    EXPECT_FALSE(notes_unsaved(s));
    EXPECT_FALSE(s.trk.track_request);
}

// A track written on a 32-step strip: a note on every step but those of slot 5 of an
// 8-step strip, step k at pitch 60 + k.
NoteMap long_track() {
    NoteMap track;
    for (std::uint64_t step = 0; step < 32; ++step)
        if (step % 8 != 5) track[step] = Note{static_cast<std::uint8_t>(60 + step), 1, 100};
    return track;
}

TEST_F(Strip, SaveKeepsTheNotesTheFoldHid) {
    file.audio.track = "tune";
    file.audio.strip_steps = 8;
    (*disk)["tune"] = long_track();
    open_track(s);
    // Each slot shows the highest of its steps: 24 to 31, slot 5 empty.
    ASSERT_EQ(s.trk.notes.size(), 7u);
    ASSERT_EQ(s.trk.notes.at(3), (Note{87, 1, 100}));
    toggle_note(s, 3);  // takes step 27's note off
    toggle_note(s, 5);  // a new note, on step 5 itself
    NoteMap expected = long_track();
    expected.erase(27);
    expected[5] = Note{48, 1, 100};
    ASSERT_TRUE(request_track_save(s));
    EXPECT_TRUE(flush_track_save(s));
    EXPECT_EQ(s.status, "SAVED tune");
    EXPECT_EQ(disk->at("tune"), expected);
    // Saved under a new name, the copy is the whole track too; loading it back folds it
    // onto the strip as before and saves it unchanged.
    s.trk.track_name = "copy";
    ASSERT_TRUE(request_track_save(s));
    EXPECT_TRUE(flush_track_save(s));
    EXPECT_EQ(disk->at("copy"), expected);
    apply_track_reply(s, track_reply::Loaded{"copy", expected}, clock.now());
    ASSERT_TRUE(request_track_save(s));
    EXPECT_EQ(std::get<track_request::Save>(*s.trk.track_request).notes, expected);
}

TEST_F(Strip, SaveRefusesAStepTheGrownStripWouldDoubleUp) {
    // On 8 steps slot 2 shows step 18 (10 is hidden) and slot 3 shows 11 (3 is hidden).
    file.audio.track = "tune";
    file.audio.strip_steps = 8;
    (*disk)["tune"] = NoteMap{
        {3, Note{51, 1, 100}}, {10, Note{58, 1, 100}}, {11, Note{59, 1, 100}}, {18, Note{66, 1, 100}}};
    const NoteMap before = disk->at("tune");
    open_track(s);
    show_canvas(s);
    file.audio.strip_steps = 16;
    open_track(s);
    ASSERT_EQ(s.trk.strip_len, 16u);
    struct Case {
        std::uint64_t slot;
        const char* status;
    };
    for (const Case c : {Case{10, "SAVE FAILED: STRIP LENGTH CHANGED - STEP 10 WOULD HOLD TWO NOTES"},
                         Case{11, "SAVE FAILED: STRIP LENGTH CHANGED - STEP 11 WOULD HOLD TWO NOTES"}}) {
        toggle_note(s, c.slot);
        EXPECT_FALSE(request_track_save(s)) << c.slot;
        EXPECT_EQ(s.status, c.status);
        EXPECT_FALSE(s.trk.track_request);
        ASSERT_TRUE(undo_note(s));
    }
    EXPECT_EQ(disk->at("tune"), before);
    // A slot of the grown strip that no note of the track lies on saves at its own step.
    toggle_note(s, 12);
    ASSERT_TRUE(request_track_save(s));
    NoteMap expected = before;
    expected[12] = Note{48, 1, 100};
    EXPECT_EQ(std::get<track_request::Save>(*s.trk.track_request).notes, expected);
}

TEST_F(Strip, SaveRefusesAnotherTracksName) {
    (*disk)["march"] = NoteMap{{0, Note{48, 1, 100}}};
    (*disk)["tune"] = NoteMap{{1, Note{50, 1, 100}}};
    file.audio.track = "tune";
    open_track(s);
    toggle_note(s, 7);
    // The loaded track's own name saves; another track's is refused, also with blanks
    // around it; a new name saves, and then saves again.
    struct Case {
        const char* name;
        bool queued;
    };
    for (const Case c : {Case{"march", false}, Case{" march ", false}, Case{"tune", true}, Case{"walk", true},
                         Case{"walk", true}}) {
        s.trk.track_name = c.name;
        s.status.reset();
        EXPECT_EQ(request_track_save(s), c.queued) << c.name;
        if (c.queued) {
            EXPECT_FALSE(s.status) << c.name;
            EXPECT_TRUE(flush_track_save(s)) << c.name;
        } else {
            EXPECT_EQ(s.status, "NAME IN USE") << c.name;
        }
        EXPECT_FALSE(s.trk.track_request) << c.name;
    }
    EXPECT_EQ(disk->at("march"), (NoteMap{{0, Note{48, 1, 100}}}));
    EXPECT_EQ(disk->at("walk"), (NoteMap{{1, Note{50, 1, 100}}, {7, Note{48, 1, 100}}}));
    // Loading march makes it the track that may be replaced, and tune another's.
    apply_track_reply(s, track_reply::Loaded{"march", disk->at("march")}, clock.now());
    EXPECT_TRUE(request_track_save(s));
    s.trk.track_name = "tune";
    EXPECT_FALSE(request_track_save(s));
    EXPECT_EQ(s.status, "NAME IN USE");
}

TEST(Palette, ColoursByPitch) {
    EXPECT_EQ(pitch_colour(48), (Rgb{255, 80, 80}));
    EXPECT_EQ(pitch_colour(54), (Rgb{255, 255, 255}));
    EXPECT_EQ(pitch_colour(59), (Rgb{255, 80, 255}));
    EXPECT_EQ(pitch_colour(60), (Rgb{255, 80, 80}));
    EXPECT_EQ(PALETTE[10].strip_name, "A#3");
    EXPECT_EQ(PALETTE[10].status_name, "A-3");
}

}  // namespace
}  // namespace zembrio::editor
