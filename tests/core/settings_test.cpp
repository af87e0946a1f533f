#include "core/settings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zembrio {
namespace {

const SettingRow& row(std::string_view key) {
    for (const auto& r : setting_rows())
        if (r.key == key) return r;
    ADD_FAILURE() << "no row " << key;
    return setting_rows()[0];
}

TEST(Settings, RowTableKeysAreUniqueAndInOrder) {
    const auto& rows = setting_rows();
    const std::vector<std::string_view> keys = {"loop_seconds",
                                                "fps_cap",
                                                "max_cols",
                                                "exit_hint",
                                                "hint_corner",
                                                "monitor",
                                                "max",
                                                "balloon_radius_rows",
                                                "rope_min_small",
                                                "rope_min_big",
                                                "rope_max",
                                                "pendulum_g",
                                                "pendulum_damp",
                                                "pendulum_drive",
                                                "pendulum_period",
                                                "text",
                                                "position",
                                                "fade_seconds",
                                                "enabled",
                                                "time_of_day",
                                                "mode",
                                                "intensity",
                                                "seed",
                                                "tile",
                                                "show_days",
                                                "restore_on_close",
                                                "big",
                                                "small",
                                                "volume",
                                                "muted",
                                                "waveform",
                                                "windows",
                                                "macos",
                                                "linux",
                                                "editor",
                                                "randomise",
                                                "reset"};
    ASSERT_EQ(rows.size(), keys.size());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].key, keys[i]) << i;
    EXPECT_EQ(rows[11].label, "PENDULUM G");
    EXPECT_EQ(rows[11].unit, "M/S2");
    EXPECT_EQ(rows[11].table, "balloons");
    EXPECT_EQ(rows[35].kind.index(), 5u);
    EXPECT_EQ(std::get<setting_kind::Action>(rows[35].kind).text, "RANDOMISE");
    EXPECT_EQ(std::get<setting_kind::IntSlider>(rows[22].kind).max, 9999u);
}

TEST(Settings, CurrentValuesOfTheDefaults) {
    const Config c = Config::defaults();
    struct Case {
        std::string_view key;
        SettingValue want;
    };
    const std::vector<Case> cases = {
        {"loop_seconds", setting::Float{20.0f}},
        {"fps_cap", setting::Int{30}},
        {"exit_hint", setting::Text{"press ESC to exit"}},
        {"hint_corner", setting::Choice{1}},
        {"monitor", setting::Choice{0}},
        {"max", setting::Int{5}},
        {"rope_max", setting::Int{150}},
        {"pendulum_damp", setting::Float{0.35f}},
        {"text", setting::Text{""}},
        {"position", setting::Choice{0}},
        {"enabled", setting::Bool{true}},
        {"mode", setting::Choice{0}},
        {"seed", setting::Int{1}},
        {"tile", setting::Text{""}},
        {"waveform", setting::Choice{1}},
        {"editor", setting::Text{"Ctrl+Shift+D"}},
        {"randomise", setting::Unknown{}},
    };
    for (const auto& tc : cases) EXPECT_EQ(c.setting_value(row(tc.key)), tc.want) << tc.key;
    Config odd = c;
    odd.audio.waveform = "organ";
    EXPECT_EQ(odd.setting_value(row("waveform")), SettingValue(setting::Choice{0}));
    odd.weather.mode = WeatherMode::Lightning;
    EXPECT_EQ(odd.setting_value(row("mode")), SettingValue(setting::Choice{5}));
}

TEST(Settings, ClampKeepsRopeOrderAndRowRanges) {
    Config c = Config::defaults();  // rope_min_small 55, rope_min_big 85
    struct Case {
        std::string_view key;
        SettingValue in, want;
    };
    std::vector<Case> cases = {
        {"rope_max", setting::Int{20}, setting::Int{85}},
        {"rope_min_small", setting::Int{300}, setting::Int{85}},
        {"rope_min_big", setting::Int{10}, setting::Int{55}},
        {"fps_cap", setting::Int{500}, setting::Int{120}},
        {"fps_cap", setting::Float{500.0f}, setting::Float{500.0f}},  // wrong variant passes
        {"loop_seconds", setting::Float{0.0f}, setting::Float{0.5f}},
        {"mode", setting::Choice{7}, setting::Choice{5}},
        {"text", setting::Text{"x"}, setting::Text{"x"}},
    };
    for (const auto& tc : cases) EXPECT_EQ(row(tc.key).clamp_value(tc.in, c), tc.want) << tc.key;
    const auto nan = row("volume").clamp_value(setting::Float{std::numeric_limits<float>::quiet_NaN()}, c);
    EXPECT_TRUE(std::isnan(std::get<setting::Float>(nan).value));

    c.balloons.rope_min_big = 500;  // above its own row's maximum
    EXPECT_EQ(row("rope_max").clamp_value(setting::Int{1}, c), SettingValue(setting::Int{500}));
    EXPECT_EQ(row("rope_min_small").clamp_value(setting::Int{450}, c), SettingValue(setting::Int{400}));
}

TEST(Settings, ApplyStoresOnlyMatchingVariants) {
    Config c = Config::defaults();
    c.apply_setting(row("tile"), setting::Text{"  moss "});
    EXPECT_EQ(c.grass.tile, "moss");
    c.apply_setting(row("tile"), setting::Text{"   "});
    EXPECT_EQ(c.grass.tile, std::nullopt);
    c.apply_setting(row("text"), setting::Text{"  "});
    EXPECT_EQ(c.message.text, "  ");
    c.apply_setting(row("fps_cap"), setting::Float{60.0f});
    EXPECT_EQ(c.fps_cap, 30u);
    c.apply_setting(row("fps_cap"), setting::Int{60});
    EXPECT_EQ(c.fps_cap, 60u);
    c.apply_setting(row("mode"), setting::Choice{2});
    EXPECT_EQ(c.weather.mode, WeatherMode::Rain);
    c.apply_setting(row("mode"), setting::Choice{9});
    EXPECT_EQ(c.weather.mode, WeatherMode::Rain);
    c.apply_setting(row("hint_corner"), setting::Choice{0});
    EXPECT_EQ(c.hint_corner, HintCorner::BottomLeft);
    c.apply_setting(row("position"), setting::Choice{2});
    EXPECT_EQ(c.message.position, MessagePosition::BottomRight);
    c.apply_setting(row("monitor"), setting::Choice{1});
    EXPECT_EQ(c.monitor, MonitorChoice::Primary);
    c.apply_setting(row("waveform"), setting::Choice{2});
    EXPECT_EQ(c.audio.waveform, "square");
    c.apply_setting(row("muted"), setting::Bool{true});
    EXPECT_TRUE(c.audio.muted);
    const Config before = c;
    c.apply_setting(row("randomise"), setting::Int{1});
    EXPECT_EQ(c, before);
}

TEST(Settings, ChoiceParsersAndFloatLiteral) {
    EXPECT_EQ(row("mode").parse_weather_mode(5), WeatherMode::Lightning);
    EXPECT_EQ(row("mode").parse_weather_mode(6), std::nullopt);
    EXPECT_EQ(row("monitor").parse_hint_corner(0), std::nullopt);  // "cursor" is no corner
    EXPECT_EQ(row("text").parse_message_position(0), std::nullopt);
    EXPECT_EQ(row("hint_corner").choice_index("bottom-right"), 1u);
    EXPECT_EQ(row("hint_corner").choice_index("Bottom-right"), 0u);

    EXPECT_EQ(settings::float_literal(600.0f), "600.0");
    EXPECT_EQ(settings::float_literal(0.35f), "0.35");
    EXPECT_EQ(settings::float_literal(0.1f), "0.1");
    EXPECT_EQ(settings::float_literal(std::numeric_limits<float>::quiet_NaN()), "0.0");
    EXPECT_EQ(settings::float_literal(-std::numeric_limits<float>::infinity()), "0.0");
}

}  // namespace
}  // namespace zembrio
