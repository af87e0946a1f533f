// Draft bookkeeping of the editor state: when a draft is due, what is queued, the draft
// document, restoring it, and the draft steps of closing.
#include "core/editor/drafts.hpp"

#include <gtest/gtest.h>

#include "core/editor/poses.hpp"
#include "core/editor/state.hpp"
#include "tests/core/editor_test_support.hpp"

namespace zembrio::editor {
namespace {

using namespace test;

// Drives an editor state by hand and checks which draft work it asks for. A change to the drawing
// makes a draft due; the timer, a direct queue call, closing or loading then puts writes and
// deletes into draft_actions, which the tests read and empty themselves. last_draft links these
// steps: it holds the kind and name of the latest draft, so a later call knows what to delete. The
// fake clock is advanced by hand, which lets the tests meet a deadline to the millisecond.
struct Drafts : ::testing::Test {
    FakeClock clock;
    EditorState s = new_state(Config::defaults(), clock.clock());
};

TEST_F(Drafts, TheTimerQueuesOneSecondAfterTheLastChange) {
    // Each stroke comes 500 ms after the one before and moves the deadline on, so 10 seconds of
    // drawing pass without a queued draft.
    for (int i = 0; i < 20; ++i) {
        paint_at(s, static_cast<std::uint64_t>(i), 0);
        clock.advance(500ms);
        draft_timer(s);
        EXPECT_TRUE(s.draft_actions.empty()) << i;
    }
    // The loop ended 500 ms after the last stroke, so this makes 999 ms and the next step exactly
    // 1000: reaching the deadline is enough.
    clock.advance(499ms);
    draft_timer(s);
    EXPECT_TRUE(s.draft_actions.empty());
    clock.advance(1ms);
    draft_timer(s);
    ASSERT_EQ(s.draft_actions.size(), 1u);
    const auto& write = std::get<DraftWrite>(s.draft_actions[0]);
    EXPECT_EQ(write.name, "sprite-1");
    EXPECT_EQ(write.doc.canvas, FrameDoc::from_sprite(s.canvas));
    EXPECT_FALSE(s.draft_due);
    EXPECT_EQ(s.last_draft, std::pair(AssetKind::Sprite, std::string("sprite-1")));
}

TEST_F(Drafts, ARenameDeletesTheOldDraftFirst) {
    queue_draft(s);
    // Emptying the queue leaves last_draft at sprite-1, and the next call compares the new name
    // with that.
    s.draft_actions.clear();
    s.name = "duck";
    queue_draft(s);
    ASSERT_EQ(s.draft_actions.size(), 2u);
    EXPECT_EQ(s.draft_actions[0], DraftAction(DraftDelete{"sprite-1", AssetKind::Sprite}));
    EXPECT_EQ(action_name(s.draft_actions[1]), "duck");
    // A kind change does the same.
    s.draft_actions.clear();
    choose_option(s, 0, 0);
    EXPECT_FALSE(s.draft_due);  // changing kind makes nothing due
    // With the name held at duck, only the kind differs from last_draft, so the delete must carry
    // the old kind and the write the new one.
    s.name = "duck";
    queue_draft(s);
    EXPECT_EQ(s.draft_actions[0], DraftAction(DraftDelete{"duck", AssetKind::Sprite}));
    EXPECT_EQ(std::get<DraftWrite>(s.draft_actions[1]).kind, AssetKind::Balloon);
}

TEST_F(Drafts, ASmallDecorationRestoresAsOne) {
    choose_option(s, 0, 3);
    choose_option(s, 3, 1);
    choose_option(s, 2, 1);
    paint_at(s, 4, 4);
    // Storing the first pose makes the canvas the second one, so the document holds one entry in
    // frames and the other drawing in canvas.
    store_frame(s, clock.now());
    paint_at(s, 7, 7);
    s.name = "bush";
    const DraftDoc doc = to_draft_doc(s);
    EXPECT_EQ(doc.size, SizeClass::Small);
    EXPECT_EQ(doc.frames.size(), 1u);
    // A stored pose has 35 rows while the canvas keeps 75, so the two cannot be assumed to have
    // equal sizes when a draft is read back.
    EXPECT_EQ(doc.frames[0].rows, 35u);
    EXPECT_EQ(doc.canvas.rows, 75u);

    EditorState t = new_state(Config::defaults(), clock.clock());
    offer_draft(t, "bush");
    EXPECT_EQ(t.status, "DRAFT FOUND - ENTER LOADS ESC SKIPS");
    restore_draft(t, doc);
    EXPECT_EQ(t.kind, AssetKind::Decoration);
    EXPECT_EQ(t.size, SIZE_SMALL);
    EXPECT_EQ(t.canvas, s.canvas);
    EXPECT_EQ(t.stored_frames, s.stored_frames);
    EXPECT_EQ(t.frames_wanted, 2u);
    EXPECT_EQ(t.frame_index, 1u);
    EXPECT_EQ(t.name, "bush");
    EXPECT_EQ(t.offered_draft, std::nullopt);
    EXPECT_EQ(t.last_draft, std::pair(AssetKind::Decoration, std::string("bush")));
    // A restored draft counts as a fresh change: it is due again one second after the restore,
    // without a stroke.
    EXPECT_TRUE(t.draft_due);
    EXPECT_EQ(t.draft_deadline, clock.now() + 1s);
    EXPECT_EQ(t.info_line, "TYPE: DECORATION  SMALL  DECO 1  2 FRAMES  FRAME 2/2  X  WHITE");
}

TEST_F(Drafts, RestoringChecksEveryFrame) {
    DraftDoc doc;
    doc.kind = AssetKind::Sprite;
    doc.frames_wanted = 9;
    doc.frame_index = 7;
    // Four of the five frames are consistent; the second claims 2 × 2 cells but has one character
    // and no colours. With the canvas as pose 4 there is room for three, so the 5 × 1 frame is
    // dropped too.
    doc.frames = {FrameDoc::from_sprite(Sprite::blank(2, 2)), FrameDoc{2, 2, {U' '}, {}},
                  FrameDoc::from_sprite(Sprite::blank(3, 1)), FrameDoc::from_sprite(Sprite::blank(4, 1)),
                  FrameDoc::from_sprite(Sprite::blank(5, 1))};
    doc.canvas = FrameDoc{0, 0, {}, {}};
    restore_draft(s, doc);
    EXPECT_EQ(s.frames_wanted, 4u);
    EXPECT_EQ(s.frame_index, 3u);
    // The canvas is pose 4: three stored poses, the inconsistent one skipped.
    ASSERT_EQ(s.stored_frames.size(), 3u);
    EXPECT_EQ(s.stored_frames[1].cols, 3u);
    EXPECT_EQ(s.canvas, Sprite{});
    EXPECT_EQ(s.name, "");
    paint_at(s, 0, 0);
    // The canvas has no cells, so the stroke changes nothing and must not leave an undo step.
    EXPECT_TRUE(s.history.undo.empty());

    // A balloon has a single pose, so the same document now loses all its stored frames, and the
    // disc mask is still built at full size.
    doc.kind = AssetKind::Balloon;
    restore_draft(s, doc);
    EXPECT_EQ(s.frames_wanted, 1u);
    EXPECT_TRUE(s.stored_frames.empty());
    EXPECT_EQ(s.disc_mask.size(), 109u * 73u);
}

TEST_F(Drafts, FrameToSpriteRefusesInconsistentCells) {
    const std::uint64_t big = std::uint64_t{1} << 32;
    struct Case {
        FrameDoc frame;
        bool accepted;
    };
    // Both lists must hold cols × rows entries. One character and one colour agree with each other
    // but not with 2 × 1, so that frame is refused as well.
    for (const Case& c :
         {Case{FrameDoc::from_sprite(Sprite::blank(3, 2)), true}, Case{FrameDoc{0, 0, {}, {}}, false},
          Case{FrameDoc{2, 1, {U'a', U'b'}, {Rgb{}}}, false}, Case{FrameDoc{2, 1, {U'a'}, {Rgb{}}}, false},
          // 2^32 × 2^32 wraps to 0 in 64 bits, which an empty frame would match.
          Case{FrameDoc{big, big, {}, {}}, false}, Case{FrameDoc{big + 1, big - 1, {}, {}}, false}}) {
        EXPECT_EQ(frame_to_sprite(c.frame).has_value(), c.accepted) << c.frame.cols << "x" << c.frame.rows;
    }
}

TEST_F(Drafts, DecliningKeepsTheStatusAndTheFile) {
    offer_draft(s, "old");
    set_status(s, "SOMETHING ELSE");
    decline_draft(s);
    EXPECT_EQ(s.offered_draft, std::nullopt);
    EXPECT_EQ(s.status, "SOMETHING ELSE");
    EXPECT_TRUE(s.draft_actions.empty());
}

TEST_F(Drafts, ClosingSteps) {
    // Right after a stroke: the draft is queued now and the close says so.
    paint_at(s, 0, 0);
    close_drafts(s);
    ASSERT_EQ(s.draft_actions.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<DraftWrite>(s.draft_actions[0]));
    closing_status(s);
    EXPECT_EQ(s.status, "DRAFT SAVED - CLOSING");

    // Nothing due and an empty drawing: the last draft goes.
    s.draft_actions.clear();
    undo(s);
    // A change still due would be queued as a write; with none due, the blank canvas leads to the
    // delete.
    clear_draft_due(s);
    // Removes the text of the first close, so the last check shows that closing_status added none.
    s.status.reset();
    close_drafts(s);
    ASSERT_EQ(s.draft_actions.size(), 1u);
    EXPECT_EQ(s.draft_actions[0], DraftAction(DraftDelete{"sprite-1", AssetKind::Sprite}));
    EXPECT_EQ(s.last_draft, std::nullopt);
    closing_status(s);
    EXPECT_EQ(s.status, std::nullopt);
}

TEST_F(Drafts, LoadingAndSavingLeaveNothingDue) {
    paint_at(s, 0, 0);
    queue_draft(s);
    s.draft_actions.clear();
    load_document(s, DrawnAsset{{Sprite::blank(150, 70)}, std::nullopt, SizeClass::Big, AssetKind::Sprite},
                  "other");
    EXPECT_FALSE(s.draft_due);
    EXPECT_EQ(s.draft_deadline, std::nullopt);
    ASSERT_EQ(s.draft_actions.size(), 1u);
    EXPECT_EQ(s.draft_actions[0], DraftAction(DraftDelete{"sprite-1", AssetKind::Sprite}));
    EXPECT_EQ(s.last_draft, std::nullopt);
}

}  // namespace
}  // namespace zembrio::editor
