// Scripted editor sessions on a temporary profile, through the real store, config.toml
// writers and draft worker, with a hand-driven clock.
#include <gtest/gtest.h>

#include "core/editor/assign.hpp"
#include "core/editor/drafts.hpp"
#include "core/editor/poses.hpp"
#include "core/editor/state.hpp"
#include "src/assets/draft_worker.hpp"
#include "src/config/config_files.hpp"
#include "src/host/asset_folders.hpp"
#include "src/host/config_load.hpp"
#include "src/host/editor_hooks.hpp"
#include "src/host/folders.hpp"
#include "src/store/drawn_store.hpp"
#include "tests/core/editor_test_support.hpp"
#include "tests/shell/fake_profile.hpp"
#include "tests/shell/store_test_support.hpp"

namespace zembrio {
namespace {

namespace fs = std::filesystem;
using namespace zembrio::testing;
using namespace zembrio::editor;
using editor::test::FakeClock;
using namespace std::chrono_literals;

// Runs the editor's own functions on an EditorState against real files, with no window or event
// loop. The tests therefore do the loop's part by hand: they call save_asset after a save is
// requested, draft_timer after moving the clock, and pass queued draft actions to EditorDrafts.
// The profile holds the config file and asset folders that start() reads, so a test that needs a
// certain config.toml writes it before calling start(). With a draft worker, files change on
// another thread, and its reply has to arrive before they are checked.
struct Session : ::testing::Test {
    FakeProfile profile;
    FakeClock clock;

    // Uses EXPECT because a function that returns a value cannot use ASSERT; an unreadable config
    // fails the test but still gives a usable state built on the defaults. The hooks go in before
    // default_name, which is asked of them.
    EditorState start() {
        auto config = host::read_config();
        EXPECT_TRUE(config);
        EditorState s = new_state(config ? *config : Config::defaults(), clock.clock());
        s.hooks = host::editor_hooks(host::library_dirs());
        s.default_name = s.hooks.default_name(AssetKind::Sprite);
        return s;
    }
};

TEST_F(Session, PaintUndoTwoPosesSaveAndAssign) {
    const std::string before =
        "# my parade\nfps_cap = 30  # smooth enough\n\n# the sky above\n[sky]\nenabled = true  # always\n\n"
        "[assignments]\nsmall_1 = \"duckling\"\n";
    write_file(profile.file(), before);
    EditorState s = start();
    EXPECT_EQ(s.default_name, "sprite-1");

    // Ten cells, columns 10 to 19 of row 5, are painted inside one stroke. They form one undo
    // step: a single undo blanks the canvas and the next has nothing left to take back.
    begin_stroke(s);
    for (std::uint64_t col = 10; col < 20; ++col) paint_at(s, col, 5);
    end_stroke(s);
    const Sprite painted = s.canvas;
    undo_key(s);
    EXPECT_EQ(s.status, "UNDONE");
    EXPECT_EQ(s.canvas, Sprite::blank(150, 150));
    undo_key(s);
    EXPECT_EQ(s.status, "NOTHING TO UNDO");
    redo_key(s);
    EXPECT_EQ(s.status, "REDONE");
    EXPECT_EQ(s.canvas, painted);

    // Asking for two frames changes what store_or_save does: its first call keeps the canvas as
    // the first pose and its second requests the save.
    choose_option(s, 2, 1);
    EXPECT_EQ(dropdown_label(s, 2), "2 FRAMES");
    store_or_save(s, clock.now());
    EXPECT_EQ(s.status, "PLEASE DRAW SECOND POSE FOR THE SPRITE");
    ASSERT_TRUE(s.ghost);
    // Cells are stored row by row, 150 to a row, so 5 * 150 + 10 = 760 is row 5, column 10, where
    // the stroke began. The ghost is the first pose.
    EXPECT_EQ(s.ghost->chars[5 * 150 + 10], U'x');
    // Row 69 is the last of the 70 rows a saved frame holds here, so index 69 * 150 = 10350 below
    // starts the bottom row and a frame cut one row short would lose it.
    paint_at(s, 0, 69);
    store_or_save(s, clock.now());
    EXPECT_EQ(s.status, "SAVING...");
    ASSERT_TRUE(s.save_requested);
    // The save is requested through a flag, which the test takes down before calling save_asset
    // itself.
    s.save_requested = false;
    save_asset(s, clock.now());
    EXPECT_EQ(s.status, "SAVED SPRITE-1");

    auto folder = host::sprites_dir();
    ASSERT_TRUE(folder);
    const auto doc = drawn::load(*folder, AssetKind::Sprite, "sprite-1");
    ASSERT_TRUE(doc) << doc.error().message();
    ASSERT_EQ(doc->frames.size(), 2u);
    for (const Sprite& frame : doc->frames) {
        EXPECT_EQ(frame.cols, 150u);
        EXPECT_EQ(frame.rows, 70u);
    }
    EXPECT_EQ(doc->frames[0].chars[5 * 150 + 19], U'x');
    EXPECT_EQ(doc->frames[1].chars[69 * 150], U'x');
    EXPECT_EQ(doc->size, SizeClass::Big);

    // Another process assigns a slot while the editor is open: the save's write adds its
    // own key and leaves that one, and the editor's copies take it from the file.
    ASSERT_TRUE(config_edit::set_key_in_file(profile.file(), "assignments", "small_6", "\"later-art\""));
    // The sprite is on disk already, but its assignment was still waiting for this call: big_1
    // lands after small_6, which was added in the meantime.
    write_config_edit(s);
    EXPECT_EQ(s.status, "SAVED SPRITE-1");
    EXPECT_EQ(
        read_file(profile.file()),
        "# my parade\nfps_cap = 30  # smooth enough\n\n# the sky above\n[sky]\nenabled = true  # always\n\n"
        "[assignments]\nsmall_1 = \"duckling\"\nsmall_6 = \"later-art\"\nbig_1 = \"sprite-1\"\n");
    EXPECT_EQ(host::read_config()->assignments.big_1, "sprite-1");
    EXPECT_EQ(s.assignments.small_6, "later-art");

    // The element that now carries the document loads it, and saving it again succeeds.
    pick_element(s, 1);
    // Leaving the element and coming back makes it load its assigned document, and the two stored
    // frames set frames_wanted to 2. Saving then takes two store_or_save calls again, one for each
    // pose.
    pick_element(s, 0);
    EXPECT_EQ(s.status, "EDITING SPRITE-1");
    EXPECT_EQ(s.frames_wanted, 2u);
    paint_at(s, 1, 1);
    store_or_save(s, clock.now());
    store_or_save(s, clock.now());
    save_asset(s, clock.now());
    EXPECT_EQ(s.status, "SAVED SPRITE-1");
}

TEST_F(Session, DraftsWaitForTheLastStrokeAndRestore) {
    EditorState s = start();
    EditorDrafts drafts{host::editor_drafts_dir(), draft_worker::start()};
    ASSERT_TRUE(drafts.folder);
    // The file name is the asset kind, a dash and the asset's name, hence the doubled "sprite";
    // after the rename below it becomes sprite-duck.
    const fs::path first = *drafts.folder / "sprite-sprite-1.draft.json";
    // Waits for the worker, so that file checks after it see finished work. A timeout yields an
    // empty reply, which fails the checks instead of dereferencing nothing.
    const auto next_reply = [&] {
        auto reply = drafts.worker->replies.recv_for(60s);
        EXPECT_TRUE(reply);
        return reply ? *reply : DraftReply{};
    };

    // Twenty strokes 500 ms apart span ten seconds without a draft falling due, so the delay
    // counts from the latest stroke and not from the first.
    for (std::uint64_t i = 0; i < 20; ++i) {
        paint_at(s, i, i);
        clock.advance(500ms);
        draft_timer(s);
        EXPECT_TRUE(s.draft_actions.empty()) << i;
        drafts.send_actions(s);
    }
    // The loop left 500 ms on the clock after the last stroke. Adding 499 gives 999 ms, still too
    // early; one more makes 1000 ms and the draft is due, as a single action for all twenty
    // strokes.
    clock.advance(499ms);
    draft_timer(s);
    EXPECT_TRUE(s.draft_actions.empty());
    EXPECT_FALSE(fs::exists(first));
    clock.advance(1ms);
    draft_timer(s);
    ASSERT_EQ(s.draft_actions.size(), 1u);
    drafts.send_actions(s);
    EXPECT_TRUE(s.draft_actions.empty());
    const DraftReply written = next_reply();
    EXPECT_EQ(written.name, "sprite-1");
    EXPECT_EQ(written.error, std::nullopt);
    EXPECT_TRUE(fs::exists(first));

    // A new editor is offered the draft; Escape keeps it, Enter restores it.
    for (const bool decline : {true, false}) {
        EditorState t = start();
        // Offering and loading work on this thread from the folder alone, so no worker is given.
        // The declining pass comes first because the second still needs the file.
        EditorDrafts again{drafts.folder, std::nullopt};
        again.offer_newest(t);
        EXPECT_EQ(t.offered_draft, "sprite-1");
        EXPECT_EQ(t.status, "DRAFT FOUND - ENTER LOADS ESC SKIPS");
        if (decline) {
            decline_draft(t);
            EXPECT_TRUE(fs::exists(first));
            continue;
        }
        again.load_offered(t);
        EXPECT_EQ(t.status, "DRAFT LOADED");
        EXPECT_EQ(t.canvas, s.canvas);
        EXPECT_EQ(t.name, "sprite-1");
    }

    // A rename: the old draft is deleted, then the new one written.
    s.name = "duck";
    // The new name is followed by a stroke and a full second, which makes a draft due again.
    paint_at(s, 40, 0);
    clock.advance(1s);
    draft_timer(s);
    drafts.send_actions(s);
    // Replies come back in the order the actions were sent: the old name answers the delete, the
    // new one the write. Both are awaited before the folder is checked.
    EXPECT_EQ(next_reply().name, "sprite-1");
    EXPECT_EQ(next_reply().name, "duck");
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::exists(*drafts.folder / "sprite-duck.draft.json"));

    // A failed write (the store refuses the empty name) reaches the status line.
    s.draft_actions.push_back(DraftWrite{"", to_draft_doc(s), AssetKind::Sprite});
    drafts.send_actions(s);
    const DraftReply failed = next_reply();
    ASSERT_TRUE(failed.error);
    // The worker cannot touch the editor's state, so the error travels in the reply and is handed
    // over here.
    editor::draft_failed(s, failed.name, *failed.error);
    EXPECT_EQ(s.status, "DRAFT FAILED: " + *failed.error);
}

TEST_F(Session, EnterOnAnOfferWithoutAFileOrFolder) {
    EditorState s = start();
    offer_draft(s, "gone");
    // The offer is a name, made here with no file behind it. A failed load uses it up as well, so
    // it is made again before the next attempt.
    EditorDrafts{std::nullopt, std::nullopt}.load_offered(s);
    EXPECT_EQ(s.status, "NO DRAFT FOLDER");
    EXPECT_EQ(s.offered_draft, std::nullopt);
    offer_draft(s, "gone");
    EditorDrafts{host::editor_drafts_dir(), std::nullopt}.load_offered(s);
    EXPECT_EQ(s.status, "NO DRAFT");
}

TEST_F(Session, ClosingWritesTheDueDraftOnThisThread) {
    EditorState s = start();
    EditorDrafts drafts{host::editor_drafts_dir(), std::nullopt};
    paint_at(s, 3, 3);
    // The clock has not moved since the stroke: closing queues the draft without waiting out the
    // second. With no worker, run_on_close has written the file by the time it returns.
    close_drafts(s);
    drafts.run_on_close(s);
    closing_status(s);
    EXPECT_EQ(s.status, "DRAFT SAVED - CLOSING");
    EXPECT_TRUE(fs::exists(*drafts.folder / "sprite-sprite-1.draft.json"));
    // Undoing the one stroke leaves nothing worth keeping, and the second close removes the draft
    // that the first one wrote.
    undo(s);
    clear_draft_due(s);
    close_drafts(s);
    drafts.run_on_close(s);
    EXPECT_FALSE(fs::exists(*drafts.folder / "sprite-sprite-1.draft.json"));
}

TEST_F(Session, AssignThroughTheRealFile) {
    write_file(profile.file(), "# look\n[grass]\ntile = \"old\"  # the lawn\n");
    EditorState s = start();
    // ASSERT inside a lambda leaves just the lambda, so a failed save is reported and the test
    // goes on.
    const auto save = [&](AssetKind kind, const char* name, std::optional<SizeClass> size, Sprite frame) {
        ASSERT_TRUE(s.hooks.save(DrawnAsset{{frame}, std::nullopt, size, kind}, kind, name));
    };
    Sprite big = Sprite::blank(150, 70);
    big.chars[0] = U'#';
    Sprite small = Sprite::blank(75, 35);
    small.chars[0] = U'#';
    save(AssetKind::Sprite, "hero", SizeClass::Big, big);
    save(AssetKind::Sprite, "tiny", SizeClass::Small, small);
    save(AssetKind::Grass, "moss", std::nullopt, Sprite::blank(3, 2));
    open_assign(s);
    EXPECT_EQ(s.config.grass.tile, "old");
    // Three assets were saved but one is listed: the list follows the selected target, at first
    // BIG 1, which takes big sprites. Target 2 lists the small one and target 16 the grass tile.
    ASSERT_EQ(s.assign.assets.size(), 1u);
    EXPECT_EQ(s.assign.assets[0].name, "hero");
    click_asset(s, 0);
    EXPECT_EQ(s.status, "ASSIGNED BIG 1 = hero");
    select_target(s, 2);
    EXPECT_EQ(s.assign.assets[0].name, "tiny");

    select_target(s, 16);
    click_asset(s, 0);
    EXPECT_EQ(s.status, "ASSIGNED GRASS = moss");
    // The two assignments go to different places: grass replaces the value of the existing tile
    // key, comment kept, while big_1 needs a new [assignments] section at the end.
    EXPECT_EQ(read_file(profile.file()),
              "# look\n[grass]\ntile = \"moss\"  # the lawn\n\n[assignments]\nbig_1 = \"hero\"\n");
    // Clearing grass empties the value and keeps the key, so the line and its comment stay.
    clear_selected(s);
    EXPECT_EQ(s.status, "CLEARED GRASS");
    EXPECT_EQ(read_file(profile.file()),
              "# look\n[grass]\ntile = \"\"  # the lawn\n\n[assignments]\nbig_1 = \"hero\"\n");
    EXPECT_EQ(assign_header(s, 1000), "ASSIGN: GRASS");

    // A file the edit cannot go into: the copies and the file stay as they were.
    click_asset(s, 0);
    const std::string broken = "fps_cap = 30  # \xff\n";  // not UTF-8: never written over
    write_file(profile.file(), broken);
    select_target(s, 0);
    clear_selected(s);
    // rfind with position 0 can match at the very start alone, which makes this a prefix test;
    // value_or covers a status that was never set.
    EXPECT_EQ(s.status.value_or("").rfind("CLEAR FAILED: ", 0), 0u) << *s.status;
    select_target(s, 16);
    click_asset(s, 0);
    EXPECT_EQ(s.status.value_or("").rfind("ASSIGN FAILED: ", 0), 0u) << *s.status;
    EXPECT_NE(s.status->find("valid UTF-8"), std::string::npos) << *s.status;
    // The failed clear was aimed at BIG 1, so hero would be gone had the copy changed before the
    // file was written.
    EXPECT_EQ(s.assignments.big_1, "hero");
    EXPECT_EQ(assign_header(s, 1000), "ASSIGN: GRASS = moss");
    EXPECT_EQ(read_file(profile.file()), broken);
}

}  // namespace
}  // namespace zembrio
