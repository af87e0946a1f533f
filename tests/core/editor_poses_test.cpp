// Poses, the frame count, saving through the store hook and typing names.
#include "core/editor/poses.hpp"

#include <gtest/gtest.h>

#include "core/editor/state.hpp"
#include "tests/core/editor_test_support.hpp"

namespace zembrio::editor {
namespace {

using namespace test;

// Poses drawn on the canvas are collected one at a time until the wanted count is reached, then
// written as one document into an in-memory library. A test paints, then calls store_or_save,
// which either keeps the canvas as a pose or raises save_requested; save_asset does the writing
// and leaves a status, a slot assignment and a config_edit to check. The hooks and the tests share
// lib, so documents can be planted before a step and read back after it. The last test types names
// and saves nothing.
struct Poses : ::testing::Test {
    FakeClock clock;
    std::shared_ptr<FakeLibrary> lib = std::make_shared<FakeLibrary>();
    // The lambda reads clock and lib, so both must stay declared above s: members are initialised
    // in declaration order.
    EditorState s = [&] {
        EditorState st = new_state(Config::defaults(), clock.clock());
        st.hooks = fake_hooks(lib);
        return st;
    }();

    // Plays one press of Enter. While poses are still wanted, store_or_save only keeps the canvas;
    // on the last one it raises save_requested, which is cleared here before save_asset runs.
    void enter() {
        store_or_save(s, clock.now());
        if (s.save_requested) {
            s.save_requested = false;
            save_asset(s, clock.now());
        }
    }
};

TEST_F(Poses, TwoPosesMakeATwoFrameDocument) {
    // Row 2 of the options is the frame count and its choices count from 0, so choice 1 means 2
    // frames.
    choose_option(s, 2, 1);
    paint_at(s, 1, 1);
    store_or_save(s, clock.now());
    EXPECT_EQ(s.status, "PLEASE DRAW SECOND POSE FOR THE SPRITE");
    ASSERT_TRUE(s.ghost);
    // The first pose lives on as the ghost, cut to the 70 rows of a big sprite, while the drawing
    // canvas is again a blank 150 × 150.
    EXPECT_EQ(s.ghost->rows, 70u);
    EXPECT_EQ(cell(*s.ghost, 1, 1), U'x');
    EXPECT_EQ(s.canvas, Sprite::blank(150, 150));
    EXPECT_TRUE(s.history.undo.empty());
    EXPECT_EQ(s.info_line, "TYPE: SPRITE  BIG  DUCK 1  2 FRAMES  FRAME 2/2  X  WHITE");
    // Row 69 is the last of the 70 rows a big sprite keeps, so this ink would be lost if the crop
    // were one row short.
    paint_at(s, 2, 69);
    store_or_save(s, clock.now());
    EXPECT_EQ(s.status, "SAVING...");
    EXPECT_TRUE(s.save_requested);
    save_asset(s, clock.now());
    EXPECT_EQ(s.status, "SAVED SPRITE-1");
    const DrawnAsset& doc = lib->docs.at({AssetKind::Sprite, "sprite-1"});
    ASSERT_EQ(doc.frames.size(), 2u);
    EXPECT_EQ(doc.frames[0], inked(150, 70, 1, 1, U'x'));
    EXPECT_EQ(doc.frames[1], inked(150, 70, 2, 69, U'x'));
    EXPECT_EQ(doc.size, SizeClass::Big);
    EXPECT_EQ(s.assignments.big_1, "sprite-1");
    ASSERT_TRUE(s.config_edit);
    EXPECT_EQ(*s.config_edit, AssignEdit(AssignSlotEdit{Slot{SlotKind::Big, 1}, "sprite-1"}));
    EXPECT_FALSE(s.draft_due);
    ASSERT_EQ(s.draft_actions.size(), 1u);
    // Saving also queues the removal of the draft kept under the same name and kind.
    EXPECT_EQ(s.draft_actions[0], DraftAction(DraftDelete{"sprite-1", AssetKind::Sprite}));
}

TEST_F(Poses, EachEnterBringsTheLoadedDocumentsNextFrame) {
    lib->docs[{AssetKind::Sprite, "trio"}] = {
        {inked(150, 70, 0, 0, U'1'), inked(150, 70, 0, 0, U'2'), inked(150, 70, 0, 0, U'3')},
        inked(150, 70, 0, 0, U'R'),
        SizeClass::Big,
        AssetKind::Sprite};
    s.assignments.big_2 = "trio";
    // Elements count from 0, so element 1 is the slot big_2 filled above; picking it loads the
    // document and takes its three frames as the wanted count.
    pick_element(s, 1);
    EXPECT_EQ(s.frames_wanted, 3u);
    EXPECT_EQ(cell(s.canvas, 0, 0), U'1');
    enter();
    EXPECT_EQ(cell(s.canvas, 0, 0), U'2');
    enter();
    EXPECT_EQ(cell(s.canvas, 0, 0), U'3');
    enter();
    EXPECT_EQ(s.status, "SAVED TRIO");  // its own name, loaded: no NAME IN USE
    const DrawnAsset& doc = lib->docs.at({AssetKind::Sprite, "trio"});
    EXPECT_EQ(doc.frames.size(), 3u);
    // The reaction frame planted with the document is not carried into the saved one.
    EXPECT_EQ(doc.reaction, std::nullopt);
}

// Lowering the count below the poses drawn keeps the canvas as the last pose: the
// summary never reads past the count and the save never holds more frames than it.
TEST_F(Poses, LoweringTheFrameCountKeepsTheCanvasAsTheLastPose) {
    struct Case {
        std::uint64_t stored;  // poses stored at 4 FRAMES
        std::uint64_t lower_to;
        std::optional<std::string> status;
        // Poses left after lowering: the smaller of stored and lower_to − 1, as the canvas takes
        // the last frame. With 3 stored and 2 wanted, 1 is kept and 3 − 1 = 2 are dropped.
        std::uint64_t kept;
        std::string frame;
    };
    for (const Case& c :
         {Case{3, 2, "DROPPED 2 FRAMES", 1, "FRAME 2/2"}, Case{3, 3, "DROPPED 1 FRAME", 2, "FRAME 3/3"},
          Case{3, 1, "DROPPED 3 FRAMES", 0, "FRAME 1/1"}, Case{1, 2, std::nullopt, 1, "FRAME 2/2"},
          Case{2, 3, std::nullopt, 2, "FRAME 3/3"}}) {
        s = new_state(Config::defaults(), clock.clock());
        s.hooks = fake_hooks(lib);
        // Each case saves as sprite-1 from a fresh state with no loaded name, so a document left
        // by the case before would turn the save into NAME IN USE.
        lib->docs.clear();
        choose_option(s, 2, 3);
        for (std::uint64_t i = 0; i < c.stored; ++i) {
            // Pose i is marked in column i of row 0, which lets the last check tell that the
            // earliest poses survive, in order.
            paint_at(s, i, 0);
            store_frame(s, clock.now());
        }
        paint_at(s, 9, 9);  // the pose on the canvas
        s.status.reset();
        s.draft_due = false;
        choose_option(s, 2, c.lower_to - 1);
        EXPECT_EQ(s.status, c.status) << c.stored << " " << c.lower_to;
        EXPECT_EQ(s.stored_frames.size(), c.kept);
        EXPECT_NE(s.info_line.find(c.frame), std::string::npos) << s.info_line;
        EXPECT_TRUE(s.draft_due);
        enter();
        EXPECT_EQ(s.status, "SAVED SPRITE-1");
        const DrawnAsset& doc = lib->docs.at({AssetKind::Sprite, "sprite-1"});
        ASSERT_EQ(doc.frames.size(), c.lower_to);
        EXPECT_EQ(cell(doc.frames.back(), 9, 9), U'x');  // the canvas is the last frame
        for (std::uint64_t i = 0; i + 1 < c.lower_to; ++i) EXPECT_EQ(cell(doc.frames[i], i, 0), U'x');
    }
}

TEST_F(Poses, TheSameCountDoesNotMakeADraftDue) {
    choose_option(s, 2, 0);
    EXPECT_FALSE(s.draft_due);
    choose_option(s, 2, 1);
    EXPECT_TRUE(s.draft_due);
}

TEST_F(Poses, NameInUseUntilTheDocumentIsLoaded) {
    lib->docs[{AssetKind::Sprite, "sprite-1"}] = {
        {inked(150, 70, 0, 0, U'o')}, std::nullopt, SizeClass::Small, AssetKind::Sprite};
    // With no name typed, the save goes under default_name, which the planted document already
    // holds.
    s.default_name = "sprite-1";
    paint_at(s, 0, 0);
    enter();
    EXPECT_EQ(s.status, "NAME IN USE");
    EXPECT_TRUE(s.draft_due);
    EXPECT_EQ(s.config_edit, std::nullopt);

    s.assignments.big_2 = "sprite-1";
    pick_element(s, 1);
    enter();
    EXPECT_EQ(s.status, "SAVED SPRITE-1");
    // A save changes no loaded name: a second new drawing under the name is refused.
    s.loaded_name.reset();
    enter();
    EXPECT_EQ(s.status, "NAME IN USE");
}

TEST_F(Poses, StoreFailuresAndMissingHooks) {
    // The letters are legal, but con is a reserved device name on Windows and is refused all the
    // same.
    s.name = "con";
    enter();
    EXPECT_EQ(s.status,
              "SAVE FAILED: illegal asset name \"con\" (use a-z, 0-9, '-' or '_', max 24 characters)");
    s.hooks = {};
    s.name = "fine";
    enter();
    EXPECT_EQ(s.status, "SAVE FAILED: io error at : no asset folder was injected");
}

TEST_F(Poses, DocumentsByKind) {
    choose_option(s, 0, 2);  // grass: an empty canvas is a 1 × 1 blank tile
    enter();
    EXPECT_EQ(lib->docs.at({AssetKind::Grass, "grass-7"}).frames, std::vector<Sprite>{Sprite::blank(1, 1)});
    EXPECT_EQ(lib->docs.at({AssetKind::Grass, "grass-7"}).size, std::nullopt);
    EXPECT_EQ(s.config_edit, std::nullopt);
    // The ink spans columns 5 to 6 and rows 1 to 2, and the tile is trimmed to that box: 2 × 2.
    paint_at(s, 5, 1);
    paint_at(s, 6, 2);
    s.name = "turf";
    enter();
    const Sprite tile = lib->docs.at({AssetKind::Grass, "turf"}).frames.at(0);
    EXPECT_EQ(tile.cols, 2u);
    EXPECT_EQ(tile.rows, 2u);

    choose_option(s, 0, 0);  // a balloon keeps its whole disc canvas
    enter();
    const Sprite disc = lib->docs.at({AssetKind::Balloon, "balloon-7"}).frames.at(0);
    // Both sides follow from a radius of 36 rows: 3 × 36 + 1 = 109 columns and 2 × 36 + 1 = 73
    // rows.
    EXPECT_EQ(disc.cols, 109u);
    EXPECT_EQ(disc.rows, 73u);
    ASSERT_TRUE(s.config_edit);
    EXPECT_EQ(*s.config_edit, AssignEdit(AssignSlotEdit{Slot{SlotKind::Balloon, 1}, "balloon-7"}));
}

TEST_F(Poses, SavedAssignments) {
    choose_option(s, 1, 1);
    // Small ducks are numbered after the two big ones, so choice 2, the third small slot, is duck
    // 2 + 3 = 5.
    choose_option(s, 3, 2);  // DUCK 5
    enter();
    EXPECT_EQ(s.assignments.small_3, "sprite-7");
    ASSERT_TRUE(s.config_edit);
    // The one slot drawn, not the table as the editor holds it.
    EXPECT_EQ(*s.config_edit, AssignEdit(AssignSlotEdit{Slot{SlotKind::Small, 3}, "sprite-7"}));

    choose_option(s, 0, 3);
    choose_option(s, 3, 1);  // DECO 2, small
    enter();
    EXPECT_EQ(s.config.decorations.small, "decoration-7");
    // A decoration is assigned by table and key instead of by slot, and its value is already a
    // quoted literal.
    EXPECT_EQ(*s.config_edit, AssignEdit(AssignKeyEdit{"\"decoration-7\"", "decorations", "small"}));
    EXPECT_EQ(lib->docs.at({AssetKind::Decoration, "decoration-7"}).frames.at(0).rows, 35u);
}

TEST_F(Poses, TypingTheName) {
    for (const char* key : {"A", "b", "_", "1", "é", "", "Z"}) type_name(s, {false, key});
    EXPECT_EQ(s.name, "b_1");
    type_name(s, {true, ""});
    EXPECT_EQ(s.name, "b_");
    // Two characters are there already, so only 22 of the 30 dashes fit under the limit of 24.
    for (int i = 0; i < 30; ++i) type_name(s, {false, "-"});
    EXPECT_EQ(s.name.size(), 24u);
    EXPECT_FALSE(s.draft_due);
    // The same call depends on the mode: ASSIGN ignores it, and TRK edits the track name instead
    // of the drawing's.
    s.mode = EditorMode::ASSIGN;
    type_name(s, {true, ""});
    EXPECT_EQ(s.name.size(), 24u);
    s.mode = EditorMode::TRK;
    s.trk.track_name = "née";
    type_name(s, {true, ""});
    EXPECT_EQ(s.trk.track_name, "né");
    // Backspace removes a whole character: é is two bytes in UTF-8, and taking only one would
    // leave broken text.
    type_name(s, {true, ""});
    EXPECT_EQ(s.trk.track_name, "n");
}

}  // namespace
}  // namespace zembrio::editor
