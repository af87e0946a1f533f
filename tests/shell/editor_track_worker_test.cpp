#include "src/editor/track_worker.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "store_test_support.hpp"

namespace zembrio::track_worker {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
namespace reply = editor::track_reply;
namespace request = editor::track_request;

TEST(EditorTrackWorker, SavesLoadsAndSelectsThroughTheThread) {
    TempDir dir;
    fs::create_directories(dir / "tracks");
    testing::write_file(dir / "config.toml", "# mine\n[audio]\nvolume = 0.5\n");
    const NoteMap notes{{3, Note{50, 1, 100}}, {9, Note{57, 2, 90}}};

    auto link = start();
    auto job = [&](editor::TrackRequest r) { return TrackJob{dir / "tracks", dir / "config.toml", std::move(r)}; };
    ASSERT_TRUE(link.requests.send(job(request::Save{"tune", notes, 7})));
    ASSERT_TRUE(link.requests.send(job(request::Load{"tune"})));
    ASSERT_TRUE(link.requests.send(job(request::Select{"tune"})));
    ASSERT_TRUE(link.requests.send(job(request::Load{"missing"})));
    ASSERT_TRUE(link.requests.send(job(request::Select{"no good"})));
    std::vector<editor::TrackReply> got;
    while (got.size() < 5) {
        auto r = link.replies.recv_for(std::chrono::seconds(10));
        ASSERT_TRUE(r) << "the worker answered " << got.size() << " of 5";
        got.push_back(std::move(*r));
    }
    EXPECT_EQ(got[0], editor::TrackReply(reply::Saved{"tune", 7}));
    EXPECT_EQ(got[1], editor::TrackReply(reply::Loaded{"tune", notes}));
    EXPECT_EQ(got[2], editor::TrackReply(reply::Selected{"tune"}));
    ASSERT_TRUE(std::holds_alternative<reply::Failed>(got[3]));
    EXPECT_EQ(std::get<reply::Failed>(got[3]).action, "LOAD");
    EXPECT_EQ(got[4], editor::TrackReply(reply::Failed{"SELECT", "TRACK NAME INVALID"}));
    const std::string config = testing::read_file(dir / "config.toml");
    EXPECT_NE(config.find("# mine"), std::string::npos) << config;
    EXPECT_NE(config.find("track = \"tune\""), std::string::npos) << config;

    // Its request channel closed, the worker ends and its replies disconnect.
    link.requests.reset();
    EXPECT_FALSE(link.replies.recv_for(std::chrono::seconds(10)));
    EXPECT_TRUE(link.replies.disconnected());
}

}  // namespace
}  // namespace zembrio::track_worker
