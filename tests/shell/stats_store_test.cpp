#include "src/store/stats_store.hpp"

#include <gtest/gtest.h>

#include "store_test_support.hpp"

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

// One parade as the parade window records it: load, record, save.
std::vector<std::string> parade(const fs::path& file, std::int64_t now) {
    Stats s = stats::load(file);
    auto earned = s.record_parade(stats::format_day(now), stats::builtin_achievements());
    EXPECT_TRUE(stats::save(s, file));
    return earned;
}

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
    const Stats after = stats::load(file);
    EXPECT_EQ(after.streak, 1u);
    EXPECT_EQ(after.parades, 11u);
    EXPECT_EQ(after.achievements.size(), 3u);
    EXPECT_EQ(entries(file.parent_path()), std::vector<std::string>{"stats.json"});
    EXPECT_TRUE(WarningCapture::lines().empty());
}

TEST(StatsStore, BrokenFilesStartOver) {
    WarningCapture warnings;
    TempDir dir;
    EXPECT_EQ(stats::load(dir / "missing/stats.json"), Stats{});
    write_file(dir / "bytes.json", "{\"first_run\": \"\xff\"}");
    EXPECT_EQ(stats::load(dir / "bytes.json"), Stats{});
    EXPECT_TRUE(WarningCapture::lines().empty());

    write_file(dir / "stats.json", "");
    EXPECT_EQ(stats::load(dir / "stats.json"), Stats{});
    EXPECT_TRUE(
        WarningCapture::saw(format("stats: {} is broken, starting over: EOF while parsing a value at line 1 "
                                   "column 0",
                                   store::path_text(dir / "stats.json"))));
    EXPECT_EQ(parade(dir / "stats.json", march_9_2026), std::vector<std::string>{"FIRST-PARADE"});
    EXPECT_EQ(stats::load(dir / "stats.json").parades, 1u);

    write_file(dir / "big.json", "{}" + std::string(4194304, ' '));
    EXPECT_EQ(stats::load(dir / "big.json"), Stats{});
    EXPECT_TRUE(
        WarningCapture::saw(format("stats: {} is broken, starting over: the file is 4194306 bytes (the limit "
                                   "is 4194304)",
                                   store::path_text(dir / "big.json"))));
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
