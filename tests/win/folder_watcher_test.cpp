// The ReadDirectoryChangesW watcher under wine: changes made by the test in the folder, and
// by a Linux process in a subfolder that existed before the watch began (which wine only
// reports once opened); and the two watches that use it.
#include "src/platform/folder_watcher_win32.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "src/balloons/balloon_watch.hpp"
#include "src/config/config_files.hpp"
#include "src/host/config_watch.hpp"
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

void write(const fs::path& p, const char* text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// Waits (up to 20 s) for a create, modify or remove naming the file.
bool saw_change_of(Receiver<FolderEvent>& events, const fs::path& name) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
        auto event = events.recv_for(100ms);
        if (!event) {
            if (events.disconnected()) return false;
            continue;
        }
        if (const auto* change = std::get_if<FolderChange>(&*event);
            change && change->kind != ChangeKind::Other) {
            for (const auto& p : change->paths)
                if (p.filename() == name) return true;
        }
    }
    return false;
}

TEST(FolderWatcher, AFileChangedFromTheTestShowsUp) {
    TempDir dir;
    auto [tx, rx] = make_channel<FolderEvent>();
    auto watcher = make_folder_watcher(std::move(tx));
    ASSERT_TRUE(watcher->watch(dir.path(), false));
    write(dir / "config.toml", "fps_cap = 30\n");
    EXPECT_TRUE(saw_change_of(rx, "config.toml"));
    // The program's own atomic write: a temporary file renamed over the target.
    ASSERT_TRUE(config_edit::write_atomic(dir / "config.toml", "fps_cap = 60\n"));
    EXPECT_TRUE(saw_change_of(rx, "config.toml"));
    EXPECT_EQ(zembrio::testing::read_file(dir / "config.toml"), "fps_cap = 60\n");
    EXPECT_EQ(zembrio::testing::read_file(dir / "config.toml.bak"), "fps_cap = 30\n");
    watcher.reset();
    // Destroying the watcher disconnects the channel once what was queued is taken.
    rx.drain();
    EXPECT_TRUE(rx.disconnected());
}

TEST(FolderWatcher, TheConfigWatchThreadSendsOneNoticeForASave) {
    TempDir dir;
    auto watch = start_config_watch_at(dir / "config.toml", &make_folder_watcher);
    ASSERT_TRUE(watch) << watch.error().text();
    write(dir / "stats.json", "{}");
    ASSERT_TRUE(config_edit::write_atomic(dir / "config.toml", "fps_cap = 60\n"));
    const auto got = (*watch)->notices().recv_for(20s);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->path, dir / "config.toml");
    watch->reset();
}

// The running parade's live reload while the editor writes a setting on every key: no
// write fails for the reads, no read fails for the writes, and the reload that follows the
// last write applies its value.
TEST(FolderWatcher, TheReloadWhileSettingsAreWrittenEndsWithTheLastValue) {
    TempDir dir;
    const fs::path path = dir / "config.toml";
    write(path, "fps_cap = 30\n");
    auto watch = start_config_watch_at(path, &make_folder_watcher);
    ASSERT_TRUE(watch) << watch.error().text();
    constexpr std::uint32_t last = 60;
    std::atomic<bool> written = false;
    std::atomic<int> failed_writes = 0;
    std::atomic<int> failed_reads = 0;
    std::string write_error;  // the editor's first failure
    std::string read_error;   // the reader's first failure
    std::thread editor([&] {
        for (std::uint32_t i = 1; i <= last; ++i) {
            auto set = config_edit::set_key_in_file(path, "", "fps_cap", std::to_string(i));
            if (!set && failed_writes++ == 0) write_error = set.error().text();
        }
        written = true;
    });
    std::thread reader([&] {  // a reader that never lets go for long
        while (!written) {
            auto read = config_edit::load_file(path);
            if (!read && failed_reads++ == 0) read_error = read.error().text();
        }
    });
    std::optional<std::uint32_t> applied;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until && !(written && applied == last)) {
        if (!(*watch)->notices().recv_for(50ms)) continue;
        auto config = config_edit::load_file(path);
        if (!config) {
            ADD_FAILURE() << "the reload failed: " << config.error().text();
            continue;
        }
        applied = config->fps_cap;
    }
    editor.join();
    reader.join();
    EXPECT_EQ(failed_writes, 0) << write_error;
    EXPECT_EQ(failed_reads, 0) << read_error;
    EXPECT_EQ(applied, last);
    watch->reset();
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
    const auto until = std::chrono::steady_clock::now() + 20s;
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
