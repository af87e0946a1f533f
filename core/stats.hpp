// The parade counters of stats.json, the achievement definitions, the rule that
// records one parade, and the UTC day arithmetic behind it. The files are
// src/store/stats_store's.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/doc_json.hpp"
#include "core/toml/error.hpp"
#include "core/util/format.hpp"

namespace zembrio {

struct AchievementDef {
    std::string name;           // identity; an empty name is never earned
    std::string title;          // kept, never used by the recording
    std::uint32_t parades = 0;  // 0: no parade condition
    std::uint32_t streak = 0;   // 0: no streak condition
    bool operator==(const AchievementDef&) const = default;
};

struct Stats {
    std::string first_run;  // date text, empty until a parade is recorded
    std::uint32_t parades = 0;
    std::uint32_t streak = 0;
    std::string last_day;
    std::vector<std::string> achievements;  // in the order earned, each once

    // One JSON object, every member optional, unknown members skipped.
    static std::expected<Stats, doc_json::Error> deserialize(std::string_view text);
    // The pretty document with all five members.
    std::string to_json() const;
    // Counts one parade on `today` (date text) and gives the names newly earned, in
    // definition order.
    std::vector<std::string> record_parade(std::string_view today, const std::vector<AchievementDef>& defs);
    bool operator==(const Stats&) const = default;
};

struct StatsError {
    // The file is there but could not be read, or its lock did not come: it is left as
    // it is and the parade is not counted.
    struct Read {
        std::string path;
        std::string error;
    };
    // The broken file could not be moved out of the way of the fresh one.
    struct KeepBroken {
        std::string path;
        std::string error;
    };
    struct Write {
        std::string path;
        std::string error;
    };
    // Kept for the record's sake: the in-memory writer cannot fail.
    struct Render {
        std::string error;
    };
    std::variant<Read, KeepBroken, Write, Render> value;
    std::string message() const;
};

inline void format_arg(std::string& out, const StatsError& e, const FormatSpec& spec) {
    format_arg(out, e.message(), spec);
}

namespace stats {

// FIRST-PARADE, TEN-PARADES, A-WEEK-IN-A-ROW.
std::vector<AchievementDef> builtin_achievements();

// The `[[achievement]]` tables of achievements.toml in file order (other keys ignored);
// a repeated key, a wrong type or a number outside u32 makes the whole file broken.
// An empty list stays empty: the caller falls back to the built-ins.
std::expected<std::vector<AchievementDef>, toml::Error> parse_achievements(std::string_view text);

// Years beyond this magnitude are no calendar date.
inline constexpr std::int64_t max_year_magnitude = 1'000'000'000;

// "Y-M-D" (the first three '-' pieces, optional '+', a real month and day) to days
// since 1970-01-01; none for anything else, also for |year| above 10^9.
std::optional<std::int64_t> parse_day(std::string_view text);
// Days since 1970-01-01 of a proleptic Gregorian date (saturating far outside any
// calendar rather than overflowing).
std::int64_t days_from_civil(std::int64_t year, std::uint32_t month, std::uint32_t day);
// The UTC date text of a time in seconds since 1970: year of at least four digits.
std::string format_day(std::int64_t seconds);

// The parade's days counter at `now_seconds` (a time before 1970 counts as day 0): "DAYS 0"
// without a record; else n = today minus the first-run day (0 when `first_run` does not
// parse or the difference is not positive), "DAY 1" for one day, else "DAYS {n}".
std::string days_counter_text(const Stats* record, std::int64_t now_seconds);

}  // namespace stats

}  // namespace zembrio
