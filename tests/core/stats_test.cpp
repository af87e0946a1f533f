#include "core/stats.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace zembrio {
namespace {

TEST(Stats, ParsesDays) {
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"1970-01-01", 0},
        {"2000-03-01", 11017},
        {"2024-02-29", 19782},
        {"1600-02-29", -135081},
        {"0001-01-01", -719162},
        {"9999-12-31", 2932896},
        {"2023-02-29", std::nullopt},
        {"1900-02-29", std::nullopt},
        {"2024-13-01", std::nullopt},
        {"2024-04-31", std::nullopt},
        {"2024-00-10", std::nullopt},
        {"2024-05", std::nullopt},
        {"2024-05-01-extra", 19844},
        {"+2024-05-01", 19844},
        {"2024-+5-+1", 19844},
        {"2024-3-9", 19791},
        {"", std::nullopt},
        {"+-05-01", std::nullopt},
        {" 2024-05-01", std::nullopt},
        {"2024-05-01 ", std::nullopt},
        {"99999999999999999999-01-01", std::nullopt},  // beyond 64 bits
        {"1000000001-01-01", std::nullopt},            // beyond any calendar
        {"9223372036854775807-01-01", std::nullopt},
    };
    for (const auto& [text, day] : cases) EXPECT_EQ(stats::parse_day(text), day) << text;
    // The largest accepted year still counts exactly: 2,500,000 eras of 400 years on.
    EXPECT_EQ(*stats::parse_day("1000000000-01-01") - *stats::parse_day("0000-01-01"),
              std::int64_t{2'500'000} * 146097);
    // Far outside any calendar the count saturates instead of overflowing.
    EXPECT_EQ(stats::days_from_civil(std::numeric_limits<std::int64_t>::max(), 12, 31),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(stats::days_from_civil(std::numeric_limits<std::int64_t>::min(), 1, 1),
              std::numeric_limits<std::int64_t>::min());
}

TEST(Stats, FormatsDays) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "1970-01-01"},
        {86399, "1970-01-01"},
        {-1, "1969-12-31"},
        {951782400, "2000-02-29"},
        {1773014400, "2026-03-09"},
        {253402300799, "9999-12-31"},
        {-62135596800, "0001-01-01"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(stats::format_day(seconds), text) << seconds;
    // The extremes give some date text rather than undefined behaviour.
    EXPECT_FALSE(stats::format_day(std::numeric_limits<std::int64_t>::max()).empty());
    EXPECT_FALSE(stats::format_day(std::numeric_limits<std::int64_t>::min()).empty());
}

TEST(Stats, RecordsParadesAndStreaks) {
    const auto defs = stats::builtin_achievements();
    Stats s;
    EXPECT_EQ(s.record_parade("2026-03-09", defs), std::vector<std::string>{"FIRST-PARADE"});
    EXPECT_EQ(s, (Stats{"2026-03-09", 1, 1, "2026-03-09", {"FIRST-PARADE"}}));
    EXPECT_TRUE(s.record_parade("2026-03-09", defs).empty());
    EXPECT_EQ(s.parades, 2u);
    EXPECT_EQ(s.streak, 1u);
    EXPECT_TRUE(s.record_parade("2026-03-10", defs).empty());
    EXPECT_EQ(s.streak, 2u);
    // One skipped day resets the streak and keeps what was earned.
    EXPECT_TRUE(s.record_parade("2026-03-12", defs).empty());
    EXPECT_EQ(s.streak, 1u);
    EXPECT_EQ(s.achievements, std::vector<std::string>{"FIRST-PARADE"});

    Stats handwritten{"2026-03-01", 5, 4, "2026-3-9", {}};
    handwritten.record_parade("2026-03-09", {});
    EXPECT_EQ(handwritten.streak, 1u);  // texts differ, day difference 0
    Stats future{"2026-03-01", 5, 4, "2026-03-10", {}};
    future.record_parade("2026-03-09", {});
    EXPECT_EQ(future.streak, 1u);
    Stats unparsable{"x", 5, 4, "soon", {}};
    unparsable.record_parade("2026-03-09", {});
    EXPECT_EQ(unparsable.streak, 1u);
    EXPECT_EQ(unparsable.first_run, "x");

    Stats full{"2026-03-01", 4294967295u, 4294967295u, "2026-03-08", {}};
    full.record_parade("2026-03-09", {});
    EXPECT_EQ(full.parades, 4294967295u);
    EXPECT_EQ(full.streak, 4294967295u);
}

TEST(Stats, EarnsEachDefinitionOnce) {
    const std::vector<AchievementDef> defs = {
        {"", "", 1, 0},         // no name: never earned
        {"NOTHING", "", 0, 0},  // no condition: never earned
        {"TWO", "", 2, 0},      {"STREAK-2", "", 0, 2},
        {"TWO", "again", 0, 1},  // a name defined twice is returned twice, stored once
    };
    Stats s{"2026-03-08", 1, 1, "2026-03-08", {"GONE"}};
    EXPECT_EQ(s.record_parade("2026-03-09", defs), (std::vector<std::string>{"TWO", "STREAK-2", "TWO"}));
    EXPECT_EQ(s.achievements, (std::vector<std::string>{"GONE", "TWO", "STREAK-2"}));
    EXPECT_TRUE(s.record_parade("2026-03-10", defs).empty());
}

// Newly earned names come in definition order, not sorted; the stored list keeps its own
// order and repeats (a hand-edited file) and gains the new names behind them.
TEST(Stats, EarnedNamesKeepTheDefinitionOrder) {
    const std::vector<AchievementDef> defs = {
        {"ZED", "", 1, 0}, {"ALPHA", "", 1, 0}, {"MID", "", 1, 0},
        {"ZED", "", 0, 1}, {"X", "", 1, 0},     {"BETA", "", 0, 1},
    };
    Stats s{"", 0, 0, "", {"X", "MID", "X"}};
    EXPECT_EQ(s.record_parade("2026-03-09", defs), (std::vector<std::string>{"ZED", "ALPHA", "ZED", "BETA"}));
    EXPECT_EQ(s.achievements, (std::vector<std::string>{"X", "MID", "X", "ZED", "ALPHA", "BETA"}));
}

TEST(Stats, ReadsAndWritesTheDocument) {
    const Stats s{"2026-03-09", 3, 2, "2026-03-10", {"FIRST-PARADE", "A \"B\""}};
    const std::string json = s.to_json();
    EXPECT_EQ(json,
              "{\n"
              "  \"first_run\": \"2026-03-09\",\n"
              "  \"parades\": 3,\n"
              "  \"streak\": 2,\n"
              "  \"last_day\": \"2026-03-10\",\n"
              "  \"achievements\": [\n"
              "    \"FIRST-PARADE\",\n"
              "    \"A \\\"B\\\"\"\n"
              "  ]\n"
              "}");
    EXPECT_EQ(Stats::deserialize(json), s);
    EXPECT_EQ(Stats{}.to_json(),
              "{\n  \"first_run\": \"\",\n  \"parades\": 0,\n  \"streak\": 0,\n  \"last_day\": \"\",\n"
              "  \"achievements\": []\n}");
    EXPECT_EQ(Stats::deserialize(" {\"parades\": 7, \"other\": {\"x\": [null]}} "),
              (Stats{"", 7, 0, "", {}}));

    const std::pair<const char*, const char*> broken[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"[]", "invalid type: sequence, expected struct Stats at line 1 column 1"},
        {"{\"parades\": null}", "invalid type: null, expected u32 at line 1 column 16"},
        {"{\"parades\": -1}", "invalid value: integer `-1`, expected u32 at line 1 column 14"},
        {"{\"streak\": 4294967296}", "invalid value: integer `4294967296`, expected u32 at line 1 column 21"},
        {"{\"first_run\": 5}", "invalid type: integer `5`, expected a string at line 1 column 15"},
        {"{\"achievements\": [1]}", "invalid type: integer `1`, expected a string at line 1 column 19"},
        {"{\"parades\": 1, \"parades\": 2}", "duplicate field `parades` at line 1 column 25"},
        {"{} {}", "trailing characters at line 1 column 4"},
    };
    for (const auto& [text, error] : broken) {
        auto r = Stats::deserialize(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().text(), error) << text;
    }
}

TEST(Stats, ReadsAchievementDefinitions) {
    auto defs = stats::parse_achievements(
        "other = 1\n"
        "[[achievement]]\n"
        "name = \"B\"\ntitle = \"Bee\"\nstreak = 4294967295\nextra = [1, 2]\n"
        "[[achievement]]\n"
        "parades = 3\n"
        "[[achievement]]\n"
        "name = \"B\"\n");
    ASSERT_TRUE(defs) << defs.error().display();
    EXPECT_EQ(*defs,
              (std::vector<AchievementDef>{{"B", "Bee", 0, 4294967295u}, {"", "", 3, 0}, {"B", "", 0, 0}}));
    EXPECT_EQ(stats::parse_achievements("[unrelated]\nx = 1\n"), std::vector<AchievementDef>{});
    EXPECT_EQ(stats::parse_achievements("achievement = []"), std::vector<AchievementDef>{});

    EXPECT_EQ(stats::parse_achievements("[[achievement]]\nname = \"X\"\nparades = -1\n").error().display(),
              "TOML parse error at line 3, column 11\n"
              "  |\n"
              "3 | parades = -1\n"
              "  |           ^^\n"
              "invalid value: integer `-1`, expected u32\n");
    const std::pair<const char*, const char*> broken[] = {
        {"[[achievement]]\nstreak = 4294967296", "invalid value: integer `4294967296`, expected u32"},
        {"[[achievement]]\nstreak = 1.5", "invalid type: floating point `1.5`, expected u32"},
        {"[[achievement]]\nname = 7", "invalid type: integer `7`, expected a string"},
        {"[[achievement]]\ntitle = true", "invalid type: boolean `true`, expected a string"},
        {"achievement = 5", "invalid type: integer `5`, expected a sequence"},
        {"achievement = [\"x\"]", "invalid type: string \"x\", expected struct AchievementDef"},
    };
    for (const auto& [text, message] : broken) {
        auto r = stats::parse_achievements(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().message, message) << text;
    }
    // The reader's own refusals (a repeated key here) count as broken too.
    EXPECT_FALSE(stats::parse_achievements("[[achievement]]\nname = \"a\"\nname = \"b\"\n"));
}

TEST(Stats, DaysCounterCountsWholeUtcDaysSinceTheFirstParade) {
    constexpr std::int64_t now = 1798299000;  // 2026-12-26 15:30 UTC (python3 datetime)
    auto first_run = [](std::string day) {
        Stats record;
        record.first_run = std::move(day);
        return record;
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"2026-12-26", "DAYS 0"},  // the first day of use
        {"2026-12-25", "DAY 1"},
        {"2026-12-16", "DAYS 10"},
        {"0001-01-01", "DAYS 739975"},
        {"2026-12-27", "DAYS 0"},  // a first run in the future
        {"", "DAYS 0"},
        {"yesterday", "DAYS 0"},
    };
    for (const auto& [day, text] : cases) {
        const Stats record = first_run(day);
        EXPECT_EQ(stats::days_counter_text(&record, now), text) << day;
    }
    EXPECT_EQ(stats::days_counter_text(nullptr, now), "DAYS 0");
    // A clock before 1970 counts as day 0 (1970-01-01).
    const Stats early = first_run("1969-12-30");
    EXPECT_EQ(stats::days_counter_text(&early, -5 * 86400), "DAYS 2");
}

TEST(Stats, ErrorMessages) {
    EXPECT_EQ((StatsError{StatsError::Read{"C:\\s\\stats.json", "in use"}}).message(),
              "could not read the stats file C:\\s\\stats.json: in use");
    EXPECT_EQ((StatsError{StatsError::KeepBroken{"C:\\s\\stats.json", "in use"}}).message(),
              "could not keep the broken stats file C:\\s\\stats.json: in use");
    EXPECT_EQ((StatsError{StatsError::Write{"C:\\s\\stats.json", "denied"}}).message(),
              "could not write the stats file C:\\s\\stats.json: denied");
    EXPECT_EQ((StatsError{StatsError::Render{"x"}}).message(), "could not render the stats: x");
}

}  // namespace
}  // namespace zembrio
