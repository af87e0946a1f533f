#include "core/stats.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <string_view>

#include "core/toml/reader.hpp"
#include "core/util/float_text.hpp"
#include "core/util/numeric.hpp"
#include "core/util/overloaded.hpp"
#include "core/util/text.hpp"

namespace zembrio {

namespace {

using doc_json::Error;
using doc_json::Reader;
using doc_json::store;

constexpr std::string_view stats_fields[] = {"first_run", "parades", "streak", "last_day", "achievements"};

std::expected<void, Error> read_member(Reader& r, std::size_t index, Stats& s) {
    switch (index) {
        case 0:
            return store(r.read_string(), s.first_run);
        case 1:
            return store(r.read_u32(), s.parades);
        case 2:
            return store(r.read_u32(), s.streak);
        case 3:
            return store(r.read_string(), s.last_day);
        default:
            return store(doc_json::read_sequence<std::string>(r, [](Reader& rr) { return rr.read_string(); }),
                         s.achievements);
    }
}

// A decimal integer of signed 64-bit range: optional '+', at least one digit.
std::optional<std::int64_t> parse_piece(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, c - '0', &v)) return std::nullopt;
    }
    return v;
}

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// What a TOML value is, as type errors show it.
std::string describe(const toml::Node& node) {
    switch (node.kind()) {
        case toml::Kind::String:
            return "string " + text::quoted(node.as_string());
        case toml::Kind::Integer: {
            const auto& i = node.as_integer();
            return i.overflowed ? std::string("an integer out of range")
                                : format("integer `{}`", i.decimal());
        }
        case toml::Kind::Float:
            return format("floating point `{}`", float_toml(node.as_float().value));
        case toml::Kind::Boolean:
            return node.as_bool() ? "boolean `true`" : "boolean `false`";
        case toml::Kind::DateTime:
            return format("datetime `{}`", node.as_datetime().text());
        case toml::Kind::Array:
            return "sequence";
        case toml::Kind::Table:
            return "map";
    }
    return {};
}

}  // namespace

std::expected<Stats, Error> Stats::deserialize(std::string_view text) {
    Reader r(text);
    Stats s;
    doc_json::Fields fields(stats_fields);
    auto members = doc_json::read_members(r, "struct Stats", fields,
                                          [&](std::size_t i) { return read_member(r, i, s); });
    if (!members) return std::unexpected(members.error());
    if (auto f = r.finish(); !f) return std::unexpected(f.error());
    return s;
}

std::string Stats::to_json() const {
    doc_json::Writer w;
    w.begin_object();
    doc_json::string_field(w, "first_run", first_run);
    doc_json::u32_field(w, "parades", parades);
    doc_json::u32_field(w, "streak", streak);
    doc_json::string_field(w, "last_day", last_day);
    w.key("achievements");
    w.begin_array();
    for (const auto& name : achievements) w.string(name);
    w.end_array();
    w.end_object();
    return w.take();
}

std::vector<std::string> Stats::record_parade(std::string_view today,
                                              const std::vector<AchievementDef>& defs) {
    if (first_run.empty()) first_run = today;
    parades = saturating_add<std::uint32_t>(parades, 1);
    if (last_day == today) {
        streak = std::max<std::uint32_t>(streak, 1);
    } else {
        const auto last = stats::parse_day(last_day);
        const auto now = stats::parse_day(today);
        // Both days lie within ±10^9 years, so the difference cannot overflow.
        if (last && now && *now - *last == 1) {
            streak = saturating_add<std::uint32_t>(streak, 1);
        } else {
            streak = 1;
        }
    }
    last_day = today;

    // Names are looked up in ordered sets, not in the lists: achievements.toml is the
    // user's to write and may define tens of thousands, all earned at once.
    std::vector<std::string> earned;
    {
        const std::set<std::string_view> had(achievements.begin(), achievements.end());
        for (const AchievementDef& def : defs) {
            if (def.name.empty() || had.contains(def.name)) continue;
            const bool by_parades = def.parades > 0 && parades >= def.parades;
            const bool by_streak = def.streak > 0 && streak >= def.streak;
            if (by_parades || by_streak) earned.push_back(def.name);
        }
    }
    // None of the earned names is stored yet; a name defined twice is stored once.
    std::set<std::string_view> stored;
    for (const auto& name : earned) {
        if (stored.insert(name).second) achievements.push_back(name);
    }
    return earned;
}

std::string StatsError::message() const {
    return std::visit(
        Overloaded{
            [](const Read& e) { return format("could not read the stats file {}: {}", e.path, e.error); },
            [](const KeepBroken& e) {
                return format("could not keep the broken stats file {}: {}", e.path, e.error);
            },
            [](const Write& e) { return format("could not write the stats file {}: {}", e.path, e.error); },
            [](const Render& e) { return format("could not render the stats: {}", e.error); },
        },
        value);
}

namespace stats {

std::vector<AchievementDef> builtin_achievements() {
    return {
        {"FIRST-PARADE", "YOUR FIRST PARADE", 1, 0},
        {"TEN-PARADES", "TEN PARADES", 10, 0},
        {"A-WEEK-IN-A-ROW", "A WEEK IN A ROW", 0, 7},
    };
}

std::expected<std::vector<AchievementDef>, toml::Error> parse_achievements(std::string_view text) {
    auto doc = toml::parse(text);
    if (!doc) return std::unexpected(doc.error());
    const auto fail = [&](const toml::Node& at, std::string message) {
        toml::Error e(std::move(message), at.span);
        e.source = std::string(text);
        return std::unexpected(std::move(e));
    };
    const auto invalid_type = [&](const toml::Node& at, std::string_view expected) {
        return fail(at, format("invalid type: {}, expected {}", describe(at), expected));
    };
    std::vector<AchievementDef> defs;
    const toml::Node* list = doc->root().find("achievement");
    if (list == nullptr) return defs;
    if (!list->is(toml::Kind::Array)) return invalid_type(*list, "a sequence");
    for (const toml::Node& element : list->as_array().elements) {
        if (!element.is(toml::Kind::Table)) return invalid_type(element, "struct AchievementDef");
        AchievementDef def;
        for (const auto& [key, entry] : element.as_table().entries) {
            const toml::Node& value = entry.value;
            if (key == "name" || key == "title") {
                if (!value.is(toml::Kind::String)) return invalid_type(value, "a string");
                (key == "name" ? def.name : def.title) = value.as_string();
            } else if (key == "parades" || key == "streak") {
                if (!value.is(toml::Kind::Integer)) return invalid_type(value, "u32");
                const auto& i = value.as_integer();
                if (!i.fits_u64() || i.to_u64() > std::numeric_limits<std::uint32_t>::max()) {
                    return fail(value, format("invalid value: {}, expected u32", describe(value)));
                }
                (key == "parades" ? def.parades : def.streak) = static_cast<std::uint32_t>(i.to_u64());
            }
        }
        defs.push_back(std::move(def));
    }
    return defs;
}

std::optional<std::int64_t> parse_day(std::string_view text) {
    std::string_view pieces[3];
    for (std::size_t i = 0; i < 3; ++i) {
        const auto dash = text.find('-');
        if (dash == std::string_view::npos && i < 2) return std::nullopt;
        pieces[i] = text.substr(0, dash);
        text = dash == std::string_view::npos ? std::string_view{} : text.substr(dash + 1);
    }
    const auto y = parse_piece(pieces[0]);
    const auto m = parse_piece(pieces[1]);
    const auto d = parse_piece(pieces[2]);
    if (!y || !m || !d) return std::nullopt;
    if (*y > max_year_magnitude || *y < -max_year_magnitude) return std::nullopt;
    if (*m < 1 || *m > 12) return std::nullopt;
    static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int length = (*m == 2 && is_leap(*y)) ? 29 : lengths[*m - 1];
    if (*d < 1 || *d > length) return std::nullopt;
    return days_from_civil(*y, static_cast<std::uint32_t>(*m), static_cast<std::uint32_t>(*d));
}

std::int64_t days_from_civil(std::int64_t year, std::uint32_t month, std::uint32_t day) {
    // In 128 bits: any 64-bit year gives a finite count, saturated into 64 bits.
    using wide = __int128;
    const wide y = wide{year} - (month <= 2 ? 1 : 0);
    const wide era = (y >= 0 ? y : y - 399) / 400;
    const wide yoe = y - era * 400;
    const wide mp = month > 2 ? month - 3 : month + 9;
    const wide doy = (153 * mp + 2) / 5 + day - 1;
    const wide doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const wide days = era * 146097 + doe - 719468;
    constexpr wide lo = std::numeric_limits<std::int64_t>::min();
    constexpr wide hi = std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(std::clamp(days, lo, hi));
}

std::string format_day(std::int64_t seconds) {
    const std::int64_t z = floor_div(seconds, 86400) + 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t doe = z - 146097 * era;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + 400 * era + (month <= 2 ? 1 : 0);
    return format("{:04}-{:02}-{:02}", year, month, day);
}

std::string days_counter_text(const Stats* record, std::int64_t now_seconds) {
    std::uint32_t n = 0;
    if (record != nullptr) {
        const std::int64_t today = std::max<std::int64_t>(now_seconds, 0) / 86400;
        const auto first = parse_day(record->first_run);
        std::int64_t days = 0;
        // A first run far in the past can overflow the difference; that counts as 0 too.
        if (first && !__builtin_sub_overflow(today, *first, &days) && days > 0) {
            n = static_cast<std::uint32_t>(std::min<std::int64_t>(days, std::numeric_limits<std::uint32_t>::max()));
        }
    }
    return n == 1 ? std::string("DAY 1") : format("DAYS {}", n);
}

}  // namespace stats

}  // namespace zembrio
