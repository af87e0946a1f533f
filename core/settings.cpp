#include "core/settings.hpp"

#include <algorithm>
#include <cmath>

#include "core/config_schema.hpp"
#include "core/toml/reader.hpp"
#include "core/toml/writer.hpp"
#include "core/util/float_text.hpp"
#include "core/util/overloaded.hpp"
#include "core/util/text.hpp"

namespace zembrio {
namespace {

using namespace setting_kind;

const Dropdown* dropdown(const SettingRow& row) { return std::get_if<Dropdown>(&row.kind); }

// The choice text at the index read as `value = "<text>"` with the TOML reader, then by
// the enumeration's exact name rule.
template <class Choice>
std::optional<Choice> parse_choice(const SettingRow& row, std::uint64_t index) {
    const Dropdown* d = dropdown(row);
    if (!d || index >= d->choices.size()) return std::nullopt;
    const auto doc = toml::parse("value = " + toml::string_literal(d->choices[index]));
    if (!doc) return std::nullopt;
    const toml::Node* value = doc->root().find("value");
    if (!value || !value->is(toml::Kind::String)) return std::nullopt;
    auto parsed = from_name<Choice>(value->as_string());
    if (!parsed) return std::nullopt;
    return *parsed;
}

std::optional<std::string> trimmed_or_none(std::string_view s) {
    const std::string_view t = text::trim(s);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

}  // namespace

std::uint64_t SettingRow::choice_index(std::string_view text) const {
    const Dropdown* d = dropdown(*this);
    if (!d) return 0;
    const auto it = std::find(d->choices.begin(), d->choices.end(), text);
    return it == d->choices.end() ? 0 : static_cast<std::uint64_t>(it - d->choices.begin());
}

SettingValue SettingRow::clamp_value(const SettingValue& value, const Config& config) const {
    if (std::holds_alternative<IntSlider>(kind) && std::holds_alternative<setting::Int>(value)) {
        const auto [lo, hi] = int_range(config);
        std::uint64_t v = std::get<setting::Int>(value).value;
        if (v < lo) v = lo;
        if (v > hi) v = hi;
        return setting::Int{v};
    }
    if (const auto* slider = std::get_if<FloatSlider>(&kind);
        slider && std::holds_alternative<setting::Float>(value)) {
        const float v = std::get<setting::Float>(value).value;
        if (std::isnan(v)) return value;
        return setting::Float{std::clamp(v, slider->min, slider->max)};
    }
    if (const Dropdown* d = dropdown(*this); d && std::holds_alternative<setting::Choice>(value)) {
        const std::uint64_t last = d->choices.empty() ? 0 : d->choices.size() - 1;
        return setting::Choice{std::min(std::get<setting::Choice>(value).index, last)};
    }
    return value;
}

std::pair<std::uint64_t, std::uint64_t> SettingRow::int_range(const Config& config) const {
    const auto* slider = std::get_if<IntSlider>(&kind);
    if (!slider) return {0, 0};
    std::uint64_t lo = slider->min;
    std::uint64_t hi = slider->max;
    const BalloonsConfig& b = config.balloons;
    if (key == "rope_max")
        lo = std::min<std::uint64_t>(std::max<std::uint64_t>(slider->min, b.rope_min_big), slider->max);
    if (key == "rope_min_big")
        lo = std::min<std::uint64_t>(std::max<std::uint64_t>(slider->min, b.rope_min_small), slider->max);
    if (key == "rope_min_small")
        hi = std::max<std::uint64_t>(std::min<std::uint64_t>(slider->max, b.rope_min_big), slider->min);
    return {lo, hi};
}

std::optional<MessagePosition> SettingRow::parse_message_position(std::uint64_t index) const {
    return parse_choice<MessagePosition>(*this, index);
}
std::optional<HintCorner> SettingRow::parse_hint_corner(std::uint64_t index) const {
    return parse_choice<HintCorner>(*this, index);
}
std::optional<MonitorChoice> SettingRow::parse_monitor(std::uint64_t index) const {
    return parse_choice<MonitorChoice>(*this, index);
}
std::optional<WeatherMode> SettingRow::parse_weather_mode(std::uint64_t index) const {
    return parse_choice<WeatherMode>(*this, index);
}

const std::array<SettingRow, 37>& setting_rows() {
    static const std::array<SettingRow, 37> rows = {{
        {FloatSlider{0.5f, 600.0f}, "LOOP SECONDS", "", "loop_seconds", "S"},
        {IntSlider{5, 120}, "FPS CAP", "", "fps_cap", "FPS"},
        {IntSlider{960, 8192}, "MAX COLS", "", "max_cols", "COLS"},
        {Text{}, "EXIT HINT", "", "exit_hint", ""},
        {Dropdown{{"bottom-left", "bottom-right"}}, "HINT CORNER", "", "hint_corner", ""},
        {Dropdown{{"cursor", "primary"}}, "MONITOR", "", "monitor", ""},
        {IntSlider{1, 5}, "BALLOON MAX", "balloons", "max", ""},
        {IntSlider{4, 128}, "BALLOON RADIUS", "balloons", "balloon_radius_rows", "ROWS"},
        {IntSlider{1, 400}, "ROPE MIN SMALL", "balloons", "rope_min_small", "ROWS"},
        {IntSlider{1, 400}, "ROPE MIN BIG", "balloons", "rope_min_big", "ROWS"},
        {IntSlider{1, 600}, "ROPE MAX", "balloons", "rope_max", "ROWS"},
        {FloatSlider{0.1f, 40.0f}, "PENDULUM G", "balloons", "pendulum_g", "M/S2"},
        {FloatSlider{0.0f, 2.0f}, "PENDULUM DAMP", "balloons", "pendulum_damp", ""},
        {FloatSlider{0.0f, 4.0f}, "PENDULUM DRIVE", "balloons", "pendulum_drive", ""},
        {FloatSlider{0.1f, 10.0f}, "PENDULUM PERIOD", "balloons", "pendulum_period", "S"},
        {Text{}, "MESSAGE", "message", "text", ""},
        {Dropdown{{"above_grass", "bottom_left", "bottom_right"}}, "MESSAGE POS", "message", "position", ""},
        {FloatSlider{0.0f, 120.0f}, "MESSAGE FADE", "message", "fade_seconds", "S"},
        {Toggle{}, "SKY", "sky", "enabled", ""},
        {FloatSlider{0.0f, 1.0f}, "SKY TIME", "sky", "time_of_day", "DAY"},
        {Dropdown{{"off", "auto", "rain", "snow", "wind", "lightning"}}, "WEATHER", "weather", "mode", ""},
        {FloatSlider{0.0f, 2.0f}, "WEATHER INT", "weather", "intensity", ""},
        {IntSlider{0, 9999}, "WEATHER SEED", "weather", "seed", ""},
        {Text{}, "GRASS TILE", "grass", "tile", ""},
        {Toggle{}, "SHOW DAYS", "stats", "show_days", ""},
        {Toggle{}, "RESTORE BROWSERS", "browsers", "restore_on_close", ""},
        {Text{}, "DECORATION BIG", "decorations", "big", ""},
        {Text{}, "DECORATION SMALL", "decorations", "small", ""},
        {FloatSlider{0.0f, 1.0f}, "AUDIO VOLUME", "audio", "volume", ""},
        {Toggle{}, "AUDIO MUTE", "audio", "muted", ""},
        {Dropdown{{"sine", "triangle", "square"}}, "AUDIO VOICE", "audio", "waveform", ""},
        {Text{}, "HOTKEY WINDOWS", "hotkey", "windows", ""},
        {Text{}, "HOTKEY MACOS", "hotkey", "macos", ""},
        {Text{}, "HOTKEY LINUX", "hotkey", "linux", ""},
        {Text{}, "EDITOR KEY", "hotkey", "editor", ""},
        {Action{"RANDOMISE"}, "PERSONALITY", "personality", "randomise", ""},
        {Action{"RESET"}, "PERSONALITY", "personality", "reset", ""},
    }};
    return rows;
}

SettingValue Config::setting_value(const SettingRow& row) const {
    using Int = setting::Int;
    using Float = setting::Float;
    using Bool = setting::Bool;
    using Text = setting::Text;
    using Choice = setting::Choice;
    const std::string_view k = row.key;
    const auto choice = [&](std::string_view written) -> SettingValue {
        return Choice{row.choice_index(written)};
    };
    if (k == "loop_seconds") return Float{loop_seconds};
    if (k == "fps_cap") return Int{fps_cap};
    if (k == "max_cols") return Int{max_cols};
    if (k == "exit_hint") return Text{exit_hint};
    if (k == "hint_corner") return choice(name(hint_corner));
    if (k == "monitor") return choice(name(monitor));
    if (k == "max") return Int{balloons.max};
    if (k == "balloon_radius_rows") return Int{balloons.balloon_radius_rows};
    if (k == "rope_min_small") return Int{balloons.rope_min_small};
    if (k == "rope_min_big") return Int{balloons.rope_min_big};
    if (k == "rope_max") return Int{balloons.rope_max};
    if (k == "pendulum_g") return Float{balloons.pendulum_g};
    if (k == "pendulum_damp") return Float{balloons.pendulum_damp};
    if (k == "pendulum_drive") return Float{balloons.pendulum_drive};
    if (k == "pendulum_period") return Float{balloons.pendulum_period};
    if (k == "text") return Text{message.text};
    if (k == "position") return choice(name(message.position));
    if (k == "fade_seconds") return Float{message.fade_seconds};
    if (k == "enabled") return Bool{sky.enabled};
    if (k == "time_of_day") return Float{sky.time_of_day};
    if (k == "mode") return choice(name(weather.mode));
    if (k == "intensity") return Float{weather.intensity};
    if (k == "seed") return Int{weather.seed};
    if (k == "tile") return Text{grass.tile.value_or("")};
    if (k == "show_days") return Bool{stats.show_days};
    if (k == "restore_on_close") return Bool{browsers.restore_on_close};
    if (k == "big") return Text{decorations.big.value_or("")};
    if (k == "small") return Text{decorations.small.value_or("")};
    if (k == "volume") return Float{audio.volume};
    if (k == "muted") return Bool{audio.muted};
    if (k == "waveform") return choice(audio.waveform);
    if (k == "windows") return Text{hotkey.windows};
    if (k == "macos") return Text{hotkey.macos};
    if (k == "linux") return Text{hotkey.linux};
    if (k == "editor") return Text{hotkey.editor};
    return setting::Unknown{};
}

void Config::apply_setting(const SettingRow& row, const SettingValue& value) {
    const std::string_view k = row.key;
    if (const auto* v = std::get_if<setting::Int>(&value)) {
        const std::uint64_t n = v->value;
        const auto narrow = static_cast<std::uint32_t>(n);
        if (k == "max_cols") max_cols = n;
        if (k == "max") balloons.max = n;
        if (k == "seed") weather.seed = n;
        if (k == "fps_cap") fps_cap = narrow;
        if (k == "balloon_radius_rows") balloons.balloon_radius_rows = narrow;
        if (k == "rope_min_small") balloons.rope_min_small = narrow;
        if (k == "rope_min_big") balloons.rope_min_big = narrow;
        if (k == "rope_max") balloons.rope_max = narrow;
    } else if (const auto* f = std::get_if<setting::Float>(&value)) {
        const float x = f->value;
        if (k == "loop_seconds") loop_seconds = x;
        if (k == "pendulum_g") balloons.pendulum_g = x;
        if (k == "pendulum_damp") balloons.pendulum_damp = x;
        if (k == "pendulum_drive") balloons.pendulum_drive = x;
        if (k == "pendulum_period") balloons.pendulum_period = x;
        if (k == "fade_seconds") message.fade_seconds = x;
        if (k == "time_of_day") sky.time_of_day = x;
        if (k == "intensity") weather.intensity = x;
        if (k == "volume") audio.volume = x;
    } else if (const auto* b = std::get_if<setting::Bool>(&value)) {
        if (k == "enabled") sky.enabled = b->value;
        if (k == "show_days") stats.show_days = b->value;
        if (k == "restore_on_close") browsers.restore_on_close = b->value;
        if (k == "muted") audio.muted = b->value;
    } else if (const auto* t = std::get_if<setting::Text>(&value)) {
        if (k == "exit_hint") exit_hint = t->value;
        if (k == "text") message.text = t->value;
        if (k == "windows") hotkey.windows = t->value;
        if (k == "macos") hotkey.macos = t->value;
        if (k == "linux") hotkey.linux = t->value;
        if (k == "editor") hotkey.editor = t->value;
        if (k == "tile") grass.tile = trimmed_or_none(t->value);
        if (k == "big") decorations.big = trimmed_or_none(t->value);
        if (k == "small") decorations.small = trimmed_or_none(t->value);
    } else if (const auto* c = std::get_if<setting::Choice>(&value)) {
        const std::uint64_t i = c->index;
        if (k == "mode") {
            if (auto m = row.parse_weather_mode(i)) weather.mode = *m;
        } else if (k == "monitor") {
            if (auto m = row.parse_monitor(i)) monitor = *m;
        } else if (k == "position") {
            if (auto p = row.parse_message_position(i)) message.position = *p;
        } else if (k == "hint_corner") {
            if (auto h = row.parse_hint_corner(i)) hint_corner = *h;
        } else if (k == "waveform") {
            const Dropdown* d = dropdown(row);
            if (d && i < d->choices.size()) audio.waveform = std::string(d->choices[i]);
        }
    }
}

namespace settings {

std::string float_literal(float x) {
    if (!std::isfinite(x)) return "0.0";
    return float_toml(x);
}

}  // namespace settings
}  // namespace zembrio
