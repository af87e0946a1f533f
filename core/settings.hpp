// The rows of the editor's settings panel (CFG mode) and how a row meets the Config:
// its current value, the clamp to the row's range and the store into the record. Every
// operation is keyed by the row's key text; each key occurs in one row only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/config.hpp"

namespace zembrio {

namespace setting_kind {
struct IntSlider {
    std::uint64_t min;
    std::uint64_t max;
};
struct FloatSlider {
    float min;
    float max;
};
struct Toggle {};
struct Text {};
struct Dropdown {
    std::vector<std::string_view> choices;
};
struct Action {
    std::string_view text;
};
}  // namespace setting_kind

// Variant numbers 0 to 5 in this order.
using SettingKind = std::variant<setting_kind::IntSlider, setting_kind::FloatSlider, setting_kind::Toggle,
                                 setting_kind::Text, setting_kind::Dropdown, setting_kind::Action>;

namespace setting {
struct Int {
    std::uint64_t value;
    bool operator==(const Int&) const = default;
};
struct Float {
    float value;
    bool operator==(const Float&) const = default;
};
struct Bool {
    bool value;
    bool operator==(const Bool&) const = default;
};
struct Text {
    std::string value;
    bool operator==(const Text&) const = default;
};
struct Choice {
    std::uint64_t index;
    bool operator==(const Choice&) const = default;
};
struct Unknown {
    bool operator==(const Unknown&) const = default;
};
}  // namespace setting

// One value of a row; variant numbers 0 to 5: Int, Float, Bool, Text, Choice, Unknown.
struct SettingValue : std::variant<setting::Int, setting::Float, setting::Bool, setting::Text,
                                   setting::Choice, setting::Unknown> {
    using variant::variant;
};

struct SettingRow {
    SettingKind kind;
    std::string_view label;
    std::string_view table;  // empty: the top level
    std::string_view key;
    std::string_view unit;

    // The first dropdown choice equal to the text byte for byte; 0 when none or no dropdown.
    std::uint64_t choice_index(std::string_view text) const;
    // The value limited to the row; the rope rows are narrowed by the current lengths so
    // that rope_min_small <= rope_min_big <= rope_max holds. Other variants pass unchanged.
    SettingValue clamp_value(const SettingValue& value, const Config& config) const;
    // An integer slider's bounds after that narrowing (min, max); (0, 0) for other rows.
    std::pair<std::uint64_t, std::uint64_t> int_range(const Config& config) const;

    // The enumeration value of the choice at the index, read through the configuration's
    // own TOML reader and name rules; none for no dropdown, an index out of range or a
    // text that is not such a name.
    std::optional<MessagePosition> parse_message_position(std::uint64_t index) const;
    std::optional<HintCorner> parse_hint_corner(std::uint64_t index) const;
    std::optional<MonitorChoice> parse_monitor(std::uint64_t index) const;
    std::optional<WeatherMode> parse_weather_mode(std::uint64_t index) const;
};

// The 37 rows in panel order: 35 values and the two PERSONALITY actions.
const std::array<SettingRow, 37>& setting_rows();

namespace settings {
// The TOML float text the panel writes: the shortest text that reads back as the same
// 32-bit value, plain notation, ".0" for whole numbers; "0.0" when not finite.
std::string float_literal(float x);
}  // namespace settings

}  // namespace zembrio
