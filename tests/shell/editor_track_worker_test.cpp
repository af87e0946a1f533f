// The editor's track worker on real files: SAVE writes tracks/<name>.json, LOAD reads it
// back, SELECT writes [audio] track into a commented config.toml keeping every other
// byte; the window thread's forwarding and its failures; and SELECT never interleaving
// with the window thread's own writes to the same file.
#include "src/assets/track_worker.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/editor/note_strip.hpp"
#include "src/config/config_files.hpp"
#include "src/store/track_store.hpp"
#include "tests/core/editor_test_support.hpp"
#include "tests/shell/store_test_support.hpp"
#include "tests/support/run_child.hpp"

namespace zembrio {
namespace {

namespace fs = std::filesystem;
using namespace zembrio::testing;
using namespace zembrio::editor;
using editor::test::FakeClock;
using namespace std::chrono_literals;

// Sends the editor's save, load and select requests through files in a temporary folder. A
// request_track_ function queues a request in the state, send_request moves it to the worker, and
// apply_track_reply turns the answer into status and notes; a request that cannot be sent ends as
// a failure status at once. The worker runs on its own thread, so files are checked after its
// reply. This sample config ends inside [audio] with no track key, so a select shows up as one
// line added at the end.
constexpr std::string_view COMMENTED =
    "# my parade\nfps_cap = 30  # smooth\n\n[audio]\n# the tune\nvolume = 0.5  # not too loud\n";

struct TrackWorker : ::testing::Test {
    TempDir dir;
    // Both paths derive from dir, which has to be declared before them because members are
    // initialised in order. Nothing is created here: a test that stores tracks makes the folder,
    // and the refused select relies on the config being absent.
    fs::path tracks = dir.path() / "tracks";
    fs::path config = dir.path() / "config.toml";
    FakeClock clock;

    // On a timeout this returns a Failed reply, so the status check that follows fails with a
    // readable message instead of reading an empty optional.
    TrackReply wait_reply(EditorTracks& t) {
        auto reply = t.worker->replies.recv_for(30s);
        EXPECT_TRUE(reply);
        return reply ? *reply : TrackReply{track_reply::Failed{"", "no reply"}};
    }
};

TEST_F(TrackWorker, SaveLoadAndSelectThroughTheThread) {
    write_file(config, std::string(COMMENTED));
    fs::create_directories(tracks);
    EditorTracks t{tracks, config, track_worker::start()};
    EditorState s = new_state(Config::defaults(), clock.clock());
    t.install_hooks(s);
    open_track(s);
    s.trk.track_name = "tune";
    toggle_note(s, 0);
    toggle_note(s, 5);
    // Returns whether the request was accepted; it then waits in track_request until send_request
    // takes it out.
    ASSERT_TRUE(request_track_save(s));
    t.send_request(s);
    EXPECT_FALSE(s.trk.track_request);
    apply_track_reply(s, wait_reply(t), clock.now());
    EXPECT_EQ(s.status, "SAVED tune");
    EXPECT_EQ(s.trk.notes_state, 1);
    ASSERT_TRUE(fs::exists(tracks / "tune.json"));
    EXPECT_EQ(track::load(tracks, "tune")->size(), 2u);

    // Emptying the strip first proves that the two notes counted after the load came from the
    // file.
    s.trk.notes.clear();
    ASSERT_TRUE(request_track_load(s, "tune"));
    t.send_request(s);
    apply_track_reply(s, wait_reply(t), clock.now());
    EXPECT_EQ(s.status, "LOADED tune");
    EXPECT_EQ(s.trk.notes.size(), 2u);

    ASSERT_TRUE(request_track_play(s));
    t.send_request(s);
    apply_track_reply(s, wait_reply(t), clock.now());
    EXPECT_EQ(s.status, "PARADE PLAYS tune");
    const std::string after = read_file(config);
    EXPECT_EQ(after, std::string(COMMENTED) + "track = \"tune\"\n");
    EXPECT_EQ(config_edit::load_file(config)->audio.track, "tune");

    // The store's own error text comes back in the reply and is shown after "LOAD FAILED: ".
    ASSERT_TRUE(request_track_load(s, "missing"));
    t.send_request(s);
    apply_track_reply(s, wait_reply(t), clock.now());
    EXPECT_EQ(s.status, "LOAD FAILED: no track named missing");
}

TEST_F(TrackWorker, SelectRefusesABadNameItself) {
    // Runs the job directly on this thread with no editor in front, so the refusal comes from the
    // job itself. The config file did not exist and still does not, which shows that nothing was
    // written.
    const TrackReply reply = host::run_track_job(TrackJob{tracks, config, track_request::Select{"No Good"}});
    EXPECT_EQ(reply, TrackReply(track_reply::Failed{"SELECT", "TRACK NAME INVALID"}));
    EXPECT_FALSE(fs::exists(config));
}

TEST_F(TrackWorker, ForwardingFailuresBecomeReplies) {
    EditorState s = new_state(Config::defaults(), clock.clock());
    s.mode = EditorMode::TRK;
    s.trk.track_name = "tune";
    // The request is taken out of the state even when nobody can receive it; otherwise it would
    // still be pending at the next attempt.
    const auto attempt = [&](EditorTracks& t) {
        ASSERT_TRUE(request_track_save(s));
        t.send_request(s);
        EXPECT_FALSE(s.trk.track_request);
    };
    // The order of the checks shows in what each object lacks: this one has no folder, config or
    // worker and reports the folder, the next lacks config and worker and reports the config, the
    // third lacks just the worker.
    EditorTracks none{};
    attempt(none);
    EXPECT_EQ(s.status, "SAVE FAILED: NO TRACK FOLDER");
    EditorTracks no_config{tracks, std::nullopt, std::nullopt};
    attempt(no_config);
    EXPECT_EQ(s.status, "SAVE FAILED: NO CONFIG FILE");
    EditorTracks no_worker{tracks, config, std::nullopt};
    attempt(no_worker);
    EXPECT_EQ(s.status, "SAVE FAILED: NO TRACK WORKER");

    // Has to exist before the warning is logged, since it is what records it.
    WarningCapture warnings;
    auto [tx, rx] = make_channel<TrackJob>();
    auto [reply_tx, reply_rx] = make_channel<TrackReply>();
    { auto gone = std::move(rx); }  // the worker's end is dropped
    // This link looks whole, but its job receiver is destroyed, so the loss is noticed when the
    // send fails. The editor then drops the link and the failure names SELECT, the request being
    // sent.
    EditorTracks gone{tracks, config, WorkerLink<TrackJob, TrackReply>{std::move(tx), std::move(reply_rx)}};
    ASSERT_TRUE(request_track_play(s));
    gone.send_request(s);
    EXPECT_EQ(s.status, "SELECT FAILED: NO TRACK WORKER");
    EXPECT_FALSE(gone.worker);
    EXPECT_TRUE(WarningCapture::saw("editor: the track worker is gone"));
}

// The configured track fails to load: the strip starts empty, and neither SAVE through the
// worker nor the close's flush writes over the file, which stays byte for byte as it was.
TEST_F(TrackWorker, ATrackThatFailedToLoadIsNeverSavedOver) {
    // load_status is the start of the expected message; what follows it, such as a path, is left
    // unchecked.
    struct Case {
        const char* name;
        std::string bytes;
        const char* load_status;
    };
    // Three ways a file can be unreadable: a comma before the closing bracket, a version newer
    // than the supported one, and a stray byte \xe9 after otherwise valid JSON. That byte would
    // begin a three-byte UTF-8 character, but nothing follows it.
    const Case cases[] = {
        {"comma",
         "{\"version\": 1, \"notes\": [{\"step\": 0, \"pitch\": 60, \"duration_steps\": 1, "
         "\"velocity\": 100},]}",
         "LOAD FAILED: invalid json at "},
        {"later", "{\"version\": 2, \"notes\": []}",
         "LOAD FAILED: unsupported track version 2 (this build supports version 1)"},
        {"latin", "{\"version\": 1, \"notes\": []} \xe9", "LOAD FAILED: io error at "},
    };
    fs::create_directories(tracks);
    for (const Case& c : cases) {
        write_file(tracks / (std::string(c.name) + ".json"), c.bytes);
        EditorTracks t{tracks, config, track_worker::start()};
        EditorState s = new_state(Config::defaults(), clock.clock());
        t.install_hooks(s);
        // Set after install_hooks so that this version is the one in place when open_track asks
        // for the config. It names the case's track without needing a config file; the lambda
        // holds c by reference, which lives as long as this pass of the loop.
        s.hooks.read_config = [&]() -> std::expected<Config, ConfigError> {
            Config config = Config::defaults();
            config.audio.track = c.name;
            return config;
        };
        open_track(s);
        // The status is there as soon as open_track returns, with no request sent or reply
        // awaited: the configured track is read on this thread.
        ASSERT_TRUE(s.status) << c.name;
        EXPECT_TRUE(s.status->starts_with(c.load_status)) << *s.status;
        EXPECT_TRUE(s.trk.notes.empty());
        // Gives the strip an unsaved edit, so the refusals below are not just for want of
        // something to save.
        toggle_note(s, 4);
        EXPECT_FALSE(request_track_save(s)) << c.name;
        EXPECT_EQ(s.status, "NAME IN USE");
        // The refused save queued nothing, so this has nothing to pass on. The flush used at
        // closing is a separate way to the file and has to refuse too.
        t.send_request(s);
        EXPECT_FALSE(flush_track_save(s));
        EXPECT_EQ(read_file(tracks / (std::string(c.name) + ".json")), c.bytes) << c.name;
        EXPECT_FALSE(fs::exists(tracks / (std::string(c.name) + ".json.bak"))) << c.name;
        // Another name is free: the edited strip saves there.
        s.trk.track_name = std::string(c.name) + "-2";
        ASSERT_TRUE(request_track_save(s));
        t.send_request(s);
        apply_track_reply(s, wait_reply(t), clock.now());
        EXPECT_EQ(s.status, "SAVED " + s.trk.track_name);
        // The saved track is exactly the note toggled at step 4. In the "comma" case the broken
        // file mentions a note at step 0 with pitch 60, and none of that is carried over.
        EXPECT_EQ(track::load(tracks, s.trk.track_name), (NoteMap{{4, Note{48, 1, 100}}}));
    }
}

// Many SELECTs on the worker while this thread sets another key of the same file: with
// each read-edit-write under the file's lock, neither loses the other's last value.
TEST_F(TrackWorker, SelectAndWindowWritesNeverInterleave) {
    write_file(config, std::string(COMMENTED));
    // Uses the bare link without EditorTracks, so that forty jobs can be queued at once instead of
    // one request at a time through the editor state. The tracks named need not exist: selecting
    // writes the name without looking for the file.
    auto link = track_worker::start();
    constexpr int rounds = 40;
    for (int i = 0; i < rounds; ++i)
        ASSERT_TRUE(
            link.requests.send(TrackJob{tracks, config, track_request::Select{"t" + std::to_string(i)}}));
    for (int i = 0; i < rounds; ++i)
        ASSERT_TRUE(config_edit::set_key_in_file(config, "", "fps_cap", std::to_string(60 + i)));
    // All forty replies are collected before the file is read, so no select is still running when
    // the final values are checked.
    for (int i = 0; i < rounds; ++i) {
        auto reply = link.replies.recv_for(30s);
        ASSERT_TRUE(reply);
        EXPECT_TRUE(std::holds_alternative<track_reply::Selected>(*reply));
    }
    const auto loaded = config_edit::load_file(config);
    ASSERT_TRUE(loaded);
    // Jobs run in the order they were sent, so the last select leaves "t39"; this thread's last
    // write leaves 60 + 39 = 99. A stale copy written back by either side could put an earlier
    // value in place of the other's.
    EXPECT_EQ(loaded->audio.track, "t" + std::to_string(rounds - 1));
    EXPECT_EQ(loaded->fps_cap, 60u + rounds - 1);
    // After eighty edits the comment and the volume line next to the changed key are still there,
    // byte for byte.
    EXPECT_NE(read_file(config).find("# the tune\nvolume = 0.5  # not too loud\n"), std::string::npos);
}

}  // namespace
}  // namespace zembrio
