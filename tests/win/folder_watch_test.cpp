#include "src/platform/folder_watch.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "src/config/config_files.hpp"
#include "src/host/config_watch.hpp"
#include "tests/support/run_child.hpp"

namespace zembrio {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

void write(const fs::path& p, const char* text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// Waits (up to a few seconds) for an event naming the file.
bool saw_event_for(watch::FolderChannel& events, const fs::path& name) {
    for (int i = 0; i < 50; ++i) {
        auto got = events.receive_for(100ms);
        if (got.status == watch::ReceiveStatus::Closed) return false;
        if (!got.value) continue;
        if (const auto* e = std::get_if<watch::FolderEvent>(&*got.value)) {
            for (const auto& p : e->paths)
                if (p.filename() == name && e->kind != watch::ChangeKind::Other) return true;
        }
    }
    return false;
}

TEST(FolderWatch, AFileChangedFromTheTestShowsUp) {
    testing::TempDir dir;
    auto events = std::make_shared<watch::FolderChannel>();
    auto watcher = platform::watch_folder(dir.path(), events);
    ASSERT_TRUE(watcher) << watcher.error();
    write(dir / "config.toml", "fps_cap = 30\n");
    EXPECT_TRUE(saw_event_for(*events, "config.toml"));
    // The program's own atomic write: a temporary file renamed over the target.
    ASSERT_TRUE(config_edit::write_atomic(dir / "config.toml", "fps_cap = 60\n"));
    EXPECT_TRUE(saw_event_for(*events, "config.toml"));
    EXPECT_EQ(testing::read_file(dir / "config.toml"), "fps_cap = 60\n");
    EXPECT_EQ(testing::read_file(dir / "config.toml.bak"), "fps_cap = 30\n");
    watcher->reset();
    // Destroying the watcher closes the channel once what was queued is taken.
    while (events->try_receive().status == watch::ReceiveStatus::Value) {
    }
    EXPECT_EQ(events->try_receive().status, watch::ReceiveStatus::Closed);

    EXPECT_FALSE(platform::watch_folder(dir / "missing", events));
}

TEST(FolderWatch, TheConfigWatchThreadSendsOneNoticeForASave) {
    testing::TempDir dir;
    auto watch = start_config_watch_at(dir / "config.toml", platform::watch_folder);
    ASSERT_TRUE(watch) << watch.error().text();
    write(dir / "stats.json", "{}");
    ASSERT_TRUE(config_edit::write_atomic(dir / "config.toml", "fps_cap = 60\n"));
    watch::Received<config_watch::ReloadNotice> got;
    for (int i = 0; i < 100 && got.status != watch::ReceiveStatus::Value; ++i) {
        std::this_thread::sleep_for(50ms);
        got = (*watch)->notices().try_receive();
    }
    ASSERT_EQ(got.status, watch::ReceiveStatus::Value);
    EXPECT_EQ(got.value->path, dir / "config.toml");
    watch->reset();
}

}  // namespace
}  // namespace zembrio
