// The ReadDirectoryChangesW watcher under wine, with the change made by a Linux process in
// a subfolder that existed before the watch began (which wine only reports once opened).
#include "src/platform/folder_watcher_win32.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "src/balloons/balloon_watch.hpp"
#include "src/platform/handle.hpp"
#include "src/platform/win32.hpp"
#include "tests/support/run_child.hpp"
#include "tests/win/linux_side.hpp"

namespace zembrio::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zembrio::testing::TempDir;
using zembrio::testing::unix_path;
using zembrio::testing::write_from_linux;

bool names(const FolderEvent& event, const fs::path& want) {
    const auto* change = std::get_if<FolderChange>(&event);
    if (change == nullptr) return false;
    for (const fs::path& p : change->paths) {
        if (p == want) return true;
    }
    return false;
}

TEST(FolderWatcher, ReportsALinuxWriteInASubfolderThatExistedBeforeTheWatch) {
    TempDir dir;
    const fs::path deeper = dir / "sub" / "deeper";
    fs::create_directories(deeper);
    const auto target = unix_path(deeper);
    if (!target) GTEST_SKIP() << "not running under wine";

    auto [tx, rx] = make_channel<FolderEvent>();
    auto watcher = make_folder_watcher(std::move(tx));
    ASSERT_TRUE(watcher->watch(dir.path(), true));
    ASSERT_TRUE(write_from_linux(deeper / "pic.ans", *target + "/pic.ans", "o\\n"));

    bool seen = false;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!seen && std::chrono::steady_clock::now() < until) {
        if (auto event = rx.recv_for(100ms)) seen = names(*event, deeper / "pic.ans");
    }
    EXPECT_TRUE(seen);

    // Stopping drops the sender: the channel disconnects.
    watcher->stop();
    rx.drain();
    EXPECT_TRUE(rx.disconnected());
}

TEST(FolderWatcher, AMissingFolderIsAWatchError) {
    TempDir dir;
    auto [tx, rx] = make_channel<FolderEvent>();
    auto watcher = make_folder_watcher(std::move(tx));
    const auto watching = watcher->watch(dir / "absent", true);
    ASSERT_FALSE(watching);
    EXPECT_TRUE(watching.error().starts_with("cannot open ")) << watching.error();
}

TEST(FolderWatcher, TheBalloonWatcherTakesAPictureThroughTheRealWatcher) {
    TempDir dir;
    const fs::path folder = dir / "balloons";
    fs::create_directories(folder / "old");
    const auto target = unix_path(folder / "old");
    if (!target) GTEST_SKIP() << "not running under wine";
    auto link = BalloonWatchLink::start(folder, &make_folder_watcher, {3, 2});
    ASSERT_TRUE(link) << link.error().to_string();
    ASSERT_TRUE(write_from_linux(folder / "old" / "face.ans", *target + "/face.ans", "(o)\\n"));
    std::optional<WatchResult> result;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!result && std::chrono::steady_clock::now() < until) result = link->results().recv_for(100ms);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->name, "face.ans");
    EXPECT_TRUE(std::holds_alternative<Sprite>(result->result));
    EXPECT_TRUE(fs::exists(folder / "old" / "face.sprite.json"));
}

}  // namespace
}  // namespace zembrio::platform
