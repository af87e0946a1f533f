// The editor state's construction, canvas geometry, dropdowns, element picks, summary and
// scrolling.
#include "core/editor/state.hpp"

#include <gtest/gtest.h>

#include "core/editor/poses.hpp"
#include "tests/core/editor_test_support.hpp"

namespace zembrio::editor {
namespace {

using namespace test;

// The state gets a clock that shares its time point with the caller's FakeClock, so a later
// `clock.advance` is seen by the state as well.
EditorState fresh(const FakeClock& clock, Config config = Config::defaults()) {
    return new_state(config, clock.clock());
}

TEST(EditorState, NewStateWithoutHooks) {
    FakeClock clock;
    const EditorState s = fresh(clock);
    // The line counts from one while the state counts frames from zero: `frame_index` 0 reads as
    // "FRAME 1/1".
    EXPECT_EQ(s.info_line, "TYPE: SPRITE  BIG  DUCK 1  STATIC  FRAME 1/1  X  WHITE");
    EXPECT_EQ(s.canvas, Sprite::blank(150, 150));
    EXPECT_EQ(s.default_name, "sprite-1");
    EXPECT_EQ(s.mode, EditorMode::DRAW);
    // Tool 1 draws a small x and tool 0 a capital X, but both are labelled "X" in the info line.
    EXPECT_EQ(s.tool, 1u);
    EXPECT_TRUE(s.disc_mask.empty());
    EXPECT_EQ(s.trk.strip_len, 263u);
}

TEST(EditorState, BalloonDiscFromTheRadius) {
    struct Case {
        std::uint32_t radius;
        BalloonDisc disc;
    };
    // Rows are 2r + 1 and the half-width is 1.5r rounded up to a whole cell: radius 3 gives 4.5,
    // so 5, and 2 * 5 + 1 = 11 columns by 7 rows. Radius 0 counts as 1, so a disc never shrinks
    // below 5 by 3.
    for (const Case& c : {Case{0, {5, 3, 2.0f, 1.0f}}, Case{1, {5, 3, 2.0f, 1.0f}},
                          Case{3, {11, 7, 5.0f, 3.0f}}, Case{36, {109, 73, 54.0f, 36.0f}}}) {
        EXPECT_EQ(balloon_disc(c.radius), c.disc) << c.radius;
    }
    FakeClock clock;
    Config config = Config::defaults();
    config.balloons.balloon_radius_rows = 0;
    EditorState s = fresh(clock, config);
    // The first argument after the state is the dropdown (0 kind, 1 size, 2 frames, 3 element),
    // the second the entry in it, counted from zero.
    choose_option(s, 0, 0);
    EXPECT_EQ(s.kind, AssetKind::Balloon);
    EXPECT_EQ(s.canvas, Sprite::blank(5, 3));
    // Rows: the centre row is all inside, the others only their middle column and its
    // neighbours within the ellipse (dx/2)² + dy² ≤ 1.
    const std::vector<std::uint8_t> mask{0, 0, 1, 0, 0, 1, 1, 1, 1, 1, 0, 0, 1, 0, 0};
    EXPECT_EQ(s.disc_mask, mask);
    EXPECT_EQ(s.status, "CANVAS CLEARED - NEW GRID");
}

TEST(EditorState, ChoicesThatDoNotApplyChangeNothing) {
    FakeClock clock;
    EditorState s = fresh(clock);
    choose_option(s, 0, 0);  // balloon
    // An open dropdown serves as the marker here: a refused choice must leave it open, as well as
    // leave the size, frame count and info line alone.
    s.open_dropdown = 1;
    const std::string line = s.info_line;
    choose_option(s, 1, 1);  // SML
    choose_option(s, 2, 2);  // 3 FRAMES
    choose_option(s, 0, 9);
    choose_option(s, 3, 5);  // only five balloons
    // There are only dropdowns 0 to 3, so 7 has to be ignored, not used as an index.
    choose_option(s, 7, 0);
    EXPECT_EQ(s.size, SIZE_BIG);
    EXPECT_EQ(s.frames_wanted, 1u);
    EXPECT_EQ(s.open_dropdown, 1u);
    EXPECT_EQ(s.info_line, line);
    EXPECT_EQ(s.info_line, "TYPE: BALLOON  -  BALLOON 1  STATIC  FRAME 1/1  X  WHITE");

    choose_option(s, 0, 2);  // grass
    choose_option(s, 1, 1);
    EXPECT_EQ(s.size, SIZE_BIG);
    // Cleared so that the check below can tell whether choosing the same kind again announces a
    // cleared canvas.
    s.status.reset();
    choose_option(s, 0, 2);  // the kind already set: only the dropdown closes
    EXPECT_EQ(s.open_dropdown, std::nullopt);
    EXPECT_EQ(s.status, std::nullopt);

    // In TRK mode a dropdown choice has no effect, even a valid one, so the kind stays grass.
    s.mode = EditorMode::TRK;
    choose_option(s, 0, 1);
    EXPECT_EQ(s.kind, AssetKind::Grass);
}

TEST(EditorState, KindSwitchesAndFrameCounts) {
    FakeClock clock;
    EditorState s = fresh(clock);
    // Entry i stands for i + 1 frames, so entry 2 asks for three.
    choose_option(s, 2, 2);
    EXPECT_EQ(s.frames_wanted, 3u);
    choose_option(s, 0, 3);  // decoration
    // Entering decorations drops the count back to one. Three frames chosen there afterwards
    // survive the move to sprites below.
    EXPECT_EQ(s.frames_wanted, 1u);
    EXPECT_EQ(s.element, 1u);
    choose_option(s, 2, 2);
    choose_option(s, 0, 1);  // sprite keeps 3, on a fresh canvas at pose 1
    EXPECT_EQ(s.frames_wanted, 3u);
    EXPECT_EQ(s.frame_index, 0u);
    EXPECT_EQ(s.info_line, "TYPE: SPRITE  BIG  DUCK 1  3 FRAMES  FRAME 1/3  X  WHITE");
    choose_option(s, 1, 1);
    // Sprite elements are numbered across both sizes: the small places start at 3, so changing the
    // size also has to move the element into the new range.
    EXPECT_EQ(s.element, 3u);
    EXPECT_EQ(s.canvas, Sprite::blank(75, 75));
    choose_option(s, 0, 2);
    // Grass has one canvas of 200 columns by 4 rows, whatever size was chosen before.
    EXPECT_EQ(s.canvas, Sprite::blank(200, 4));
}

TEST(EditorState, ElementPicks) {
    FakeClock clock;
    EditorState s = fresh(clock);
    choose_option(s, 1, 1);
    // The entry counts within the current size: small entry 1 is element 3 + 1 = 4. Entry 9 would
    // be element 12, past the last small place, 11.
    choose_option(s, 3, 1);
    EXPECT_EQ(s.element, 4u);
    EXPECT_EQ(dropdown_label(s, 3), "DUCK 4");
    EXPECT_EQ(s.status, "DUCK 4 - EMPTY");
    choose_option(s, 3, 9);  // nine small places: index 9 is none
    EXPECT_EQ(s.element, 4u);

    choose_option(s, 0, 3);
    EXPECT_EQ(s.element, 2u);  // a small decoration is DECO 2
    // For decorations the element and the size are one choice: entry 0 is the big one, entry 1 the
    // small one. Picking an element therefore changes the size and the canvas too.
    choose_option(s, 3, 0);
    EXPECT_EQ(s.size, SIZE_BIG);
    EXPECT_EQ(s.element, 1u);
    choose_option(s, 3, 1);
    EXPECT_EQ(s.size, SIZE_SMALL);
    EXPECT_EQ(s.element, 2u);
    EXPECT_EQ(dropdown_label(s, 3), "DECO 2");
    EXPECT_EQ(s.canvas.cols, 75u);
}

TEST(EditorState, RePickingReloadsOnlyWhatChanged) {
    FakeClock clock;
    auto lib = std::make_shared<FakeLibrary>();
    DrawnAsset doc{{inked(150, 70, 3, 4, U'#'), inked(150, 70, 5, 6, U'*')},
                   std::nullopt,
                   SizeClass::Big,
                   AssetKind::Sprite};
    lib->docs[{AssetKind::Sprite, "hero"}] = doc;
    Config config = Config::defaults();
    config.assignments.big_2 = "hero";
    EditorState s = fresh(clock, config);
    // The hooks are attached after construction, so the document is first loaded by the pick below
    // and not by `new_state`.
    s.hooks = fake_hooks(lib);

    pick_element(s, 1);
    EXPECT_EQ(s.loaded_name, "hero");
    EXPECT_EQ(s.name, "hero");
    // The frame count comes from the document. Its first frame goes onto the canvas and the second
    // waits in `pending_frames`.
    EXPECT_EQ(s.frames_wanted, 2u);
    EXPECT_EQ(s.status, "EDITING HERO");
    EXPECT_EQ(cell(s.canvas, 3, 4), U'#');
    ASSERT_EQ(s.pending_frames.size(), 1u);

    paint_at(s, 0, 0);  // a stroke whose draft is still due
    pick_element(s, 1);
    EXPECT_EQ(cell(s.canvas, 0, 0), U' ');
    EXPECT_FALSE(s.draft_due);

    paint_at(s, 0, 0);
    // With no draft due, picking the current element again leaves the canvas as it is, so the
    // painted cell stays. With one due, as above, the pick reloads the document and drops both the
    // stroke and the pending draft.
    s.draft_due = false;  // its draft was queued
    pick_element(s, 1);
    EXPECT_EQ(cell(s.canvas, 0, 0), U'x');

    // A failing load starts the element empty, with no error text.
    lib->docs.clear();
    // Going to another element and back forces a real load; picking element 2 again directly would
    // keep its canvas and never reach the emptied library.
    pick_element(s, 0);
    pick_element(s, 1);
    EXPECT_EQ(s.status, "DUCK 2 - EMPTY");
    EXPECT_EQ(s.loaded_name, std::nullopt);
    // The name comes from the fake hook, which ends every default name in "-7"; without hooks it
    // would be "sprite-1".
    EXPECT_EQ(s.default_name, "sprite-7");
}

TEST(EditorState, AssignedNamesFromTheCopies) {
    FakeClock clock;
    Config config = Config::defaults();
    config.assignments.small_9 = "last";
    config.assignments.balloon_5 = "moon";
    config.decorations.small = "tree";
    EditorState s = fresh(clock, config);
    struct Case {
        AssetKind kind;
        std::uint8_t size;
        std::uint64_t element;
        std::optional<std::string> name;
    };
    // Small elements map to their place by subtracting 2: element 11 reads `small_9`, and 12 has
    // no place, so no name. Balloon numbers are used directly, and grass has no assignment at all.
    for (const Case& c :
         {Case{AssetKind::Sprite, SIZE_SMALL, 11, "last"}, Case{AssetKind::Sprite, SIZE_SMALL, 12, {}},
          Case{AssetKind::Sprite, SIZE_BIG, 3, {}}, Case{AssetKind::Balloon, SIZE_BIG, 5, "moon"},
          Case{AssetKind::Decoration, SIZE_SMALL, 2, "tree"}, Case{AssetKind::Grass, SIZE_BIG, 1, {}}}) {
        // The fields are set directly, not through `choose_option`, so no document or canvas
        // changes between the cases.
        s.kind = c.kind;
        s.size = c.size;
        s.element = c.element;
        EXPECT_EQ(assigned_name(s), c.name) << c.element;
    }
}

TEST(EditorState, LabelsAndSummary) {
    const std::vector<std::string> tools{"X", "X", ".", "/", "\\", "O", "O", "`", "_", "-",
                                         "~", "|", "+", "*", ",",  "<", ">", "^", "#"};
    for (std::size_t i = 0; i < tools.size(); ++i) EXPECT_EQ(tool_label(i), tools[i]);
    // There are 19 tools, 0 to 18; an index past them gives an empty label instead of reading
    // beyond the table.
    EXPECT_EQ(tool_label(19), "");

    FakeClock clock;
    EditorState s = fresh(clock);
    s.tool = 4;
    // Colours run from 0 to 7, so 9 is out of range and the info line falls back to "WHITE".
    s.colour = 9;
    s.frames_wanted = 4;
    // Fields written directly do not update `info_line`; it has to be rebuilt by hand.
    refresh_status(s);
    EXPECT_EQ(s.info_line, "TYPE: SPRITE  BIG  DUCK 1  4 FRAMES  FRAME 1/4  \\  WHITE");
    // Elements count from one, and a stray 0 is shown as the first.
    s.element = 0;
    EXPECT_EQ(dropdown_label(s, 3), "DUCK 1");
    EXPECT_EQ(dropdown_label(s, 4), "");

    choose_option(s, 0, 2);
    EXPECT_EQ(s.info_line, "TYPE: GRASS  TILE 1X1  MAX 4 ROWS 200 COLS");
    // Back to a valid colour, because a stroke with colour 9 would paint nothing and the tile
    // would stay 1X1.
    s.colour = 0;
    paint_at(s, 10, 0);
    paint_at(s, 12, 3);
    // The tile is the box around the inked cells, columns first: columns 10 to 12 make 3, rows 0
    // to 3 make 4. An empty canvas counts as 1X1.
    EXPECT_EQ(s.info_line, "TYPE: GRASS  TILE 3X4  MAX 4 ROWS 200 COLS");
    EXPECT_EQ(dropdown_label(s, 3), "");
}

TEST(EditorState, ScrollingStopsAtTheEnds) {
    FakeClock clock;
    EditorState s = fresh(clock);
    struct Case {
        std::int32_t delta;
        std::uint64_t visible;
        std::uint64_t x;
    };
    // The cases run in order on one state. The limit is 150 columns less the visible ones, and 0
    // when more are visible than exist. In the last case 110 - 10 = 100, but with 100 visible the
    // limit is 50, so the position is pulled back to 50.
    for (const Case& c : {Case{1000, 40, 110}, Case{-5, 40, 105}, Case{-1000, 40, 0}, Case{30, 200, 0},
                          Case{1000, 40, 110}, Case{-10, 100, 50}}) {
        scroll_x(s, c.delta, c.visible);
        EXPECT_EQ(s.scroll_x, c.x);
    }
    scroll_y(s, 1000, 20);
    EXPECT_EQ(s.scroll_y, 50u);  // 70 paintable rows: the rows below are never shown
    s.mode = EditorMode::TRK;
    scroll_x(s, 5000, 100);
    // In TRK mode the limit comes from the strip length instead of the canvas: 263 - 100 = 163.
    EXPECT_EQ(s.scroll_x, 163u);
    s.saved_scroll_x = 7;
    // Returning to the canvas restores the saved column but puts the rows back to the top.
    show_canvas(s);
    EXPECT_EQ(s.scroll_x, 7u);
    EXPECT_EQ(s.scroll_y, 0u);
}

TEST(EditorState, ShowCanvasFromSettingsKeepsTheTopBarDropdown) {
    FakeClock clock;
    EditorState s = fresh(clock);
    s.mode = EditorMode::CFG;
    s.open_dropdown = 2;
    s.cfg.typing_row = 3;
    s.cfg.text_buffer = "abc";
    s.cfg.text_editing = true;
    // Leaving the settings throws away half-typed text, so it can't reappear on the next visit.
    show_canvas(s);
    EXPECT_EQ(s.mode, EditorMode::DRAW);
    EXPECT_EQ(s.open_dropdown, 2u);
    EXPECT_EQ(s.cfg.typing_row, std::nullopt);
    EXPECT_EQ(s.cfg.text_buffer, "");
    EXPECT_FALSE(s.cfg.text_editing);
    // Coming from ASSIGN, the same call closes the open dropdown.
    s.mode = EditorMode::ASSIGN;
    show_canvas(s);
    EXPECT_EQ(s.open_dropdown, std::nullopt);
}

TEST(EditorState, StatusTimesComeFromTheClock) {
    FakeClock clock;
    EditorState s = fresh(clock);
    set_status(s, "HELLO");
    EXPECT_EQ(s.status_at, clock.now());
    // The message shows while less than 2500 ms have passed; at exactly 2500 ms it is gone.
    clock.advance(2499ms);
    EXPECT_TRUE(status_shown(s, clock.now()));
    clock.advance(1ms);
    EXPECT_FALSE(status_shown(s, clock.now()));
}

}  // namespace
}  // namespace zembrio::editor
