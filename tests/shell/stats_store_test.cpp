#include "src/store/stats_store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "src/platform/file_lock.hpp"
#include "store_test_support.hpp"
#ifdef _WIN32
#include "src/platform/handle.hpp"
#include "src/platform/win32.hpp"
#endif

namespace zembrio {
namespace {

using testing::entries;
using testing::read_file;
using testing::TempDir;
using testing::WarningCapture;
using testing::write_file;
namespace fs = std::filesystem;

constexpr std::int64_t day = 86400;
constexpr std::int64_t march_9_2026 = 1773014400;

// One parade as the parade window records it: read, record and save in one step.
std::vector<std::string> parade(const fs::path& file, std::int64_t now) {
    auto counted = stats::count_parade(file, stats::format_day(now), stats::builtin_achievements());
    EXPECT_TRUE(counted && !counted->unsaved)
        << (counted ? counted->unsaved->message() : counted.error().message());
    return counted ? counted->earned : std::vector<std::string>{};
}

Stats read_back(const fs::path& file) {
    auto stats = Stats::deserialize(read_file(file));
    EXPECT_TRUE(stats) << stats.error().text();
    return stats ? *stats : Stats{};
}

// What the first parade of 2026-03-09 writes into a fresh file.
const std::string kFirstParade =
    "{\n"
    "  \"first_run\": \"2026-03-09\",\n"
    "  \"parades\": 1,\n"
    "  \"streak\": 1,\n"
    "  \"last_day\": \"2026-03-09\",\n"
    "  \"achievements\": [\n"
    "    \"FIRST-PARADE\"\n"
    "  ]\n"
    "}";

// Edited by hand: 41 parades, a three-day streak, two achievements and a comma too many.
const std::string kHandEdited =
    "{\n"
    "  \"first_run\": \"2025-11-02\",\n"
    "  \"parades\": 41,\n"
    "  \"streak\": 3,\n"
    "  \"last_day\": \"2026-03-08\",\n"
    "  \"achievements\": [\n"
    "    \"FIRST-PARADE\",\n"
    "    \"TEN-PARADES\",\n"
    "  ]\n"
    "}\n";

TEST(StatsStore, SevenDaysEarnTheBuiltInAchievements) {
    WarningCapture warnings;
    TempDir dir;
    const fs::path file = dir / "config/stats.json";
    // Seven consecutive days from 2026-03-03, ten parades in all, at various hours.
    const int per_day[] = {2, 1, 2, 1, 2, 1, 1};
    std::vector<std::string> earned;
    for (int d = 0; d < 7; ++d) {
        for (int p = 0; p < per_day[d]; ++p) {
            const std::int64_t now = march_9_2026 - (6 - d) * day + 3600 * (1 + 7 * p);
            for (auto& name : parade(file, now))
                earned.push_back(format("{}@{}", name, stats::format_day(now)));
        }
    }
    EXPECT_EQ(earned, (std::vector<std::string>{"FIRST-PARADE@2026-03-03", "TEN-PARADES@2026-03-09",
                                                "A-WEEK-IN-A-ROW@2026-03-09"}));
    EXPECT_EQ(read_file(file),
              "{\n"
              "  \"first_run\": \"2026-03-03\",\n"
              "  \"parades\": 10,\n"
              "  \"streak\": 7,\n"
              "  \"last_day\": \"2026-03-09\",\n"
              "  \"achievements\": [\n"
              "    \"FIRST-PARADE\",\n"
              "    \"TEN-PARADES\",\n"
              "    \"A-WEEK-IN-A-ROW\"\n"
              "  ]\n"
              "}");
    // A skipped day resets the streak and keeps what was earned.
    EXPECT_TRUE(parade(file, march_9_2026 + 2 * day).empty());
    const Stats after = read_back(file);
    EXPECT_EQ(after.streak, 1u);
    EXPECT_EQ(after.parades, 11u);
    EXPECT_EQ(after.achievements.size(), 3u);
    EXPECT_EQ(entries(file.parent_path()), std::vector<std::string>{"stats.json"});
    EXPECT_TRUE(WarningCapture::lines().empty());
}

// A file that is there but is not the record is moved aside, whole, under a name that
// says so (numbered when taken), and the count starts over in a fresh file.
TEST(StatsStore, ABrokenFileIsKeptBesideTheFreshOne) {
    WarningCapture warnings;
    TempDir dir;
    EXPECT_EQ(parade(dir / "missing/stats.json", march_9_2026), std::vector<std::string>{"FIRST-PARADE"});
    EXPECT_EQ(entries(dir / "missing"), std::vector<std::string>{"stats.json"});
    EXPECT_TRUE(WarningCapture::lines().empty());

    const struct {
        const char* name;
        std::string bytes;
        const char* why;  // none: the JSON reader's own words
    } cases[] = {
        {"hand-edited", kHandEdited, nullptr},
        {"empty", "", "EOF while parsing a value at line 1 column 0"},
        {"not-utf8", "{\"first_run\": \"\xff\"}", "the file is not UTF-8 text"},
        {"too-large", "{}" + std::string(4194304, ' '), "the file is 4194306 bytes (the limit is 4194304)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name / "stats.json";
        write_file(file, c.bytes);
        EXPECT_EQ(parade(file, march_9_2026), std::vector<std::string>{"FIRST-PARADE"});
        EXPECT_EQ(read_file(file), kFirstParade);
        EXPECT_EQ(read_file(dir / c.name / "stats.json.broken"), c.bytes);
        EXPECT_EQ(entries(dir / c.name), (std::vector<std::string>{"stats.json", "stats.json.broken"}));
        const std::string head = format("stats: {} is broken, starting over: ", store::path_text(file));
        const std::string tail = format(" (the broken file is kept as {}.broken)", store::path_text(file));
        if (c.why) {
            EXPECT_TRUE(WarningCapture::saw(head + c.why + tail));
        } else {
            EXPECT_TRUE(std::ranges::any_of(WarningCapture::lines(), [&](std::string_view l) {
                return l.find(head) != std::string_view::npos && l.find(tail) != std::string_view::npos;
            }));
        }
    }

    // Earlier broken files stay as they are: the next one takes the next number.
    const fs::path file = dir / "hand-edited/stats.json";
    for (const char* kept : {"stats.json.broken-2", "stats.json.broken-3"}) {
        write_file(file, std::string("{\"parades\": -1} ") + kept);
        EXPECT_EQ(parade(file, march_9_2026), std::vector<std::string>{"FIRST-PARADE"});
        EXPECT_EQ(read_file(dir / "hand-edited" / kept), std::string("{\"parades\": -1} ") + kept);
    }
    EXPECT_EQ(read_file(dir / "hand-edited/stats.json.broken"), kHandEdited);
    EXPECT_EQ(entries(dir / "hand-edited"),
              (std::vector<std::string>{"stats.json", "stats.json.broken", "stats.json.broken-2",
                                        "stats.json.broken-3"}));
}

// A file that cannot be read, or a broken one that cannot be moved aside, is left as it is
// and the parade is not counted: nothing is written.
TEST(StatsStore, AFileThatCannotBeReadOrKeptIsLeftAsItIs) {
    TempDir dir;
    fs::create_directories(dir / "folder/stats.json");
    auto unreadable =
        stats::count_parade(dir / "folder/stats.json", "2026-03-09", stats::builtin_achievements());
    ASSERT_FALSE(unreadable);
    EXPECT_TRUE(unreadable.error().message().starts_with(
        format("could not read the stats file {}: ", store::path_text(dir / "folder/stats.json"))))
        << unreadable.error().message();
    EXPECT_EQ(entries(dir / "folder"), std::vector<std::string>{"stats.json"});

    const fs::path file = dir / "stats.json";
    write_file(file, kHandEdited);
    {
#ifdef _WIN32
        // Held open without delete sharing, as an editor may hold it: readable, not movable.
        const platform::UniqueHandle held(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held);
#else
        const testing::Immutable held(file);
        if (!held.set()) GTEST_SKIP() << "chattr +i is not available here";
#endif
        auto kept = stats::count_parade(file, "2026-03-09", stats::builtin_achievements());
        ASSERT_FALSE(kept);
        EXPECT_TRUE(kept.error().message().starts_with(
            format("could not keep the broken stats file {}: ", store::path_text(file))))
            << kept.error().message();
    }
    EXPECT_EQ(read_file(file), kHandEdited);
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"folder", "stats.json"}));
}

// A parade that starts while another one is counting waits for it and counts on top of its
// write; one whose wait runs out counts nothing.
TEST(StatsStore, AParadeWaitsForTheOneCountingBeforeIt) {
    using namespace std::chrono_literals;
    TempDir dir;
    const fs::path file = dir / "stats.json";
    ASSERT_EQ(parade(file, march_9_2026), std::vector<std::string>{"FIRST-PARADE"});
    // The first parade, in another process: it has read the file and writes it when told.
    // Futures, not atomic waits, which can miss a wake-up under wine.
    std::promise<bool> taken;
    std::promise<void> go;
    std::thread first([&, told = go.get_future()] {
        auto lock = platform::FileLock::acquire(file, 0ms);
        Stats record = read_back(file);
        taken.set_value(lock.has_value());
        told.wait_for(30s);
        record.record_parade("2026-03-09", stats::builtin_achievements());
        write_file(file, record.to_json());  // this process's own lock is not that process's
    });
    auto was_taken = taken.get_future();
    const bool held = was_taken.wait_for(30s) == std::future_status::ready && was_taken.get();
    // Worked out before the first parade is let go, checked after it has ended.
    std::expected<stats::Counted, StatsError> refused = std::unexpected(StatsError{});
    std::future<std::expected<stats::Counted, StatsError>> second;
    std::future_status while_held = std::future_status::ready;
    if (held) {
        refused = stats::count_parade(file, "2026-03-09", stats::builtin_achievements(), 50ms);
        second = std::async(std::launch::async, [&] {
            return stats::count_parade(file, "2026-03-09", stats::builtin_achievements(), 60s);
        });
        while_held = second.wait_for(300ms);
    }
    go.set_value();
    first.join();
    ASSERT_TRUE(held);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              format("could not read the stats file {}: another zembrio process kept the file locked for "
                     "more than 0.05 s",
                     store::path_text(file)));
    // The second could not finish while the first one held the file.
    EXPECT_EQ(while_held, std::future_status::timeout);
    const auto counted = second.get();
    ASSERT_TRUE(counted) << counted.error().message();
    EXPECT_EQ(counted->stats.parades, 3u);
    EXPECT_EQ(read_back(file).parades, 3u);
}

TEST(StatsStore, FailedSavesLeaveTheOldFile) {
    TempDir dir;
    write_file(dir / "file", "x");
    auto blocked = stats::save(Stats{}, dir / "file/stats.json");
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().message().starts_with(
        format("could not write the stats file {}: ", store::path_text(dir / "file"))));

    // The rename onto a folder fails: the temporary file goes, the error names the target.
    fs::create_directories(dir / "stats.json/x");
    auto renamed = stats::save(Stats{}, dir / "stats.json");
    ASSERT_FALSE(renamed);
    EXPECT_TRUE(renamed.error().message().starts_with(
        format("could not write the stats file {}: ", store::path_text(dir / "stats.json"))));
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"file", "stats.json"}));
}

TEST(StatsStore, AchievementsFallBackToTheBuiltIns) {
    WarningCapture warnings;
    TempDir dir;
    const auto builtins = stats::builtin_achievements();
    EXPECT_EQ(stats::load_achievements(dir / "achievements.toml"), builtins);
    write_file(dir / "unrelated.toml", "[other]\nname = \"x\"\n");
    EXPECT_EQ(stats::load_achievements(dir / "unrelated.toml"), builtins);
    write_file(dir / "bytes.toml", "[[achievement]]\nname = \"\xff\"\n");
    EXPECT_EQ(stats::load_achievements(dir / "bytes.toml"), builtins);
    EXPECT_TRUE(WarningCapture::lines().empty());

    write_file(dir / "mine.toml", "[[achievement]]\nname = \"THREE\"\nparades = 3\n");
    EXPECT_EQ(stats::load_achievements(dir / "mine.toml"),
              (std::vector<AchievementDef>{{"THREE", "", 3, 0}}));

    // Saved by Notepad as "UTF-8 with BOM".
    write_file(dir / "marked.toml", "\xEF\xBB\xBF[[achievement]]\r\nname = \"THREE\"\r\nparades = 3\r\n");
    EXPECT_EQ(stats::load_achievements(dir / "marked.toml"),
              (std::vector<AchievementDef>{{"THREE", "", 3, 0}}));

    write_file(dir / "broken.toml", "[[achievement]]\nname = \"X\"\nparades = -1\n");
    EXPECT_EQ(stats::load_achievements(dir / "broken.toml"), builtins);
    EXPECT_TRUE(WarningCapture::saw(
        format("stats: {} is broken, using the built-in achievements: TOML parse error at "
               "line 3, column 11\n  |\n3 | parades = -1\n  |           ^^\n"
               "invalid value: integer `-1`, expected u32",
               store::path_text(dir / "broken.toml"))));
}

}  // namespace
}  // namespace zembrio
