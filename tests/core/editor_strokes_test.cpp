// Painting, strokes and the bounded undo history of the editor state.
#include "core/editor/strokes.hpp"

#include <gtest/gtest.h>

#include "core/editor/state.hpp"
#include "tests/core/editor_test_support.hpp"

namespace zembrio::editor {
namespace {

using namespace test;

// GoogleTest builds a new fixture for each test, so no history carries over. `clock` must stay
// declared before `s`, whose initialiser uses it.
struct Strokes : ::testing::Test {
    FakeClock clock;
    EditorState s = new_state(Config::defaults(), clock.clock());

    // The begin and end calls join all the cells into one undo step; a lone `paint_at` is a step
    // of its own.
    void drag(std::initializer_list<std::pair<std::uint64_t, std::uint64_t>> cells) {
        begin_stroke(s);
        for (const auto& [col, row] : cells) paint_at(s, col, row);
        end_stroke(s);
    }
};

TEST_F(Strokes, AClickOnTheSameValueKeepsBothQueues) {
    drag({{1, 1}});
    drag({{2, 2}});
    ASSERT_TRUE(undo(s));
    ASSERT_TRUE(undo(s));
    ASSERT_EQ(s.history.redo.size(), 2u);
    // Written straight into the canvas, at index 5 * 150 + 5 = 755, so it leaves no history. The
    // drag over it then changes nothing, and a stroke without changes must neither be recorded nor
    // empty the redo queue.
    s.canvas.chars[5 * 150 + 5] = U'x';  // the active glyph in white already
    drag({{5, 5}});
    EXPECT_EQ(s.history.redo.size(), 2u);
    EXPECT_TRUE(s.history.undo.empty());
}

TEST_F(Strokes, ADragRecordsEachCellOnce) {
    s.canvas.chars[1] = U'#';
    begin_stroke(s);
    paint_at(s, 1, 0);
    s.colour = 1;
    paint_at(s, 2, 0);
    paint_at(s, 1, 0);
    s.tool = 0;
    paint_at(s, 1, 0);
    end_stroke(s);
    ASSERT_EQ(s.history.undo.size(), 1u);
    const Stroke& stroke = s.history.undo.back();
    ASSERT_EQ(stroke.changes.size(), 2u);
    // Cell (1, 0) is painted three times but recorded once, with its value before the drag ('#' in
    // white) and its last one ('X' in colour 1). Keeping the first "before" is what lets one undo
    // bring back the '#'.
    EXPECT_EQ(stroke.changes[0], (CellChange{{U'#', Rgb::white()}, {U'X', {255, 80, 80}}, 1, 0}));
    EXPECT_EQ(stroke.changes[1].col, 2u);

    undo_key(s);
    EXPECT_EQ(s.status, "UNDONE");
    EXPECT_EQ(cell(s.canvas, 1, 0), U'#');
    EXPECT_EQ(cell(s.canvas, 2, 0), U' ');
    redo_key(s);
    EXPECT_EQ(s.status, "REDONE");
    EXPECT_EQ(cell(s.canvas, 1, 0), U'X');
    EXPECT_EQ(s.canvas.colors[1], (Rgb{255, 80, 80}));
    EXPECT_EQ(cell(s.canvas, 2, 0), U'x');
}

TEST_F(Strokes, OnlyTheLast200CanBeUndone) {
    // Each call is its own stroke. The column wraps after 150, so stroke 150 lands at column 0 of
    // row 1.
    for (std::uint64_t i = 0; i < 201; ++i) paint_at(s, i % 150, i / 150);
    EXPECT_EQ(s.history.undo.size(), 200u);
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(undo(s));
    EXPECT_EQ(cell(s.canvas, 0, 0), U'x');  // the first stroke fell out of the history
    EXPECT_EQ(cell(s.canvas, 1, 0), U' ');
    undo_key(s);
    EXPECT_EQ(s.status, "NOTHING TO UNDO");
}

TEST_F(Strokes, ANewStrokeEmptiesRedo) {
    paint_at(s, 0, 0);
    undo_key(s);
    // A new stroke makes the undone one unreachable; redoing it afterwards would apply changes to
    // a canvas they were not recorded on.
    paint_at(s, 1, 0);
    redo_key(s);
    EXPECT_EQ(s.status, "NOTHING TO REDO");
}

TEST_F(Strokes, PaintableCellsByKind) {
    // A big sprite: rows 70 and below never change.
    begin_stroke(s);
    for (std::uint64_t row = 65; row < 150; ++row) paint_at(s, 0, row);
    end_stroke(s);
    for (std::uint64_t row = 0; row < 150; ++row)
        EXPECT_EQ(cell(s.canvas, 0, row), row >= 65 && row < 70 ? U'x' : U' ');
    // Columns run from 0 to 149, so 150 is the first one outside.
    EXPECT_FALSE(is_paintable(s, 150, 0));

    // A small sprite has 75 rows but only the first 35 can be painted.
    choose_option(s, 1, 1);
    EXPECT_TRUE(is_paintable(s, 74, 34));
    EXPECT_FALSE(is_paintable(s, 0, 35));

    // A balloon: only disc cells.
    choose_option(s, 0, 0);
    std::uint64_t painted = 0;
    for (std::uint64_t row = 0; row < s.canvas.rows; ++row) {
        for (std::uint64_t col = 0; col < s.canvas.cols; ++col) paint_at(s, col, row);
    }
    for (std::size_t i = 0; i < s.canvas.chars.size(); ++i) {
        EXPECT_EQ(s.canvas.chars[i] == U'x', s.disc_mask[i] == 1) << i;
        painted += s.canvas.chars[i] == U'x';
    }
    // If the mask were all zero, the comparison above would pass with nothing painted; this rules
    // that out.
    EXPECT_GT(painted, 0u);

    // Out-of-range tools and colours paint nothing.
    choose_option(s, 0, 2);
    // The first tool and the first colour past their ranges (0 to 18 and 0 to 7) are tried one at
    // a time, each with a valid partner.
    s.tool = 19;
    paint_at(s, 0, 0);
    s.tool = 0;
    s.colour = 8;
    paint_at(s, 0, 0);
    EXPECT_EQ(cell(s.canvas, 0, 0), U' ');
    // This also shows that the switch to grass dropped the balloon's strokes from the history.
    EXPECT_TRUE(s.history.undo.empty());
}

TEST_F(Strokes, EveryChangeMovesTheDraftDeadline) {
    paint_at(s, 0, 0);
    EXPECT_TRUE(s.draft_due);
    EXPECT_EQ(s.draft_deadline, clock.now() + 1s);
    // Two waits of 700 ms pass the first one-second deadline, so the checks hold only if undo and
    // redo each set a new one from the current time.
    clock.advance(700ms);
    undo(s);
    EXPECT_EQ(s.draft_deadline, clock.now() + 1s);
    clock.advance(700ms);
    redo(s);
    EXPECT_EQ(s.draft_deadline, clock.now() + 1s);
    // An undo during a drag takes back the drag so far.
    begin_stroke(s);
    paint_at(s, 3, 3);
    EXPECT_TRUE(undo(s));
    EXPECT_EQ(cell(s.canvas, 3, 3), U' ');
    EXPECT_EQ(s.stroke, std::nullopt);
}

TEST_F(Strokes, UndoSkipsCellsTheCanvasNoLongerHas) {
    paint_at(s, 149, 0);
    // The recorded column 149 does not exist on a canvas 10 wide. Undo has to check each cell
    // against the current size; the stroke still counts as undone.
    s.canvas = Sprite::blank(10, 10);
    EXPECT_TRUE(undo(s));
    EXPECT_EQ(s.canvas, Sprite::blank(10, 10));
}

}  // namespace
}  // namespace zembrio::editor
