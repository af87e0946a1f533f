#include "core/config.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>

namespace zembrio {
namespace {

// The readers name the machine-word counts "usize" and the seed "u64"; both are 64 bits
// here, while the row values and the frame cap are 32 bits and phase_offset is signed.
static_assert(std::is_same_v<decltype(Config::cell_size), std::array<std::uint32_t, 2>>);
static_assert(std::is_same_v<decltype(Config::max_cols), std::uint64_t>);
static_assert(std::is_same_v<decltype(Config::fps_cap), std::uint32_t>);
static_assert(std::is_same_v<decltype(BalloonsConfig::max), std::uint64_t>);
static_assert(std::is_same_v<decltype(BalloonsConfig::rope_max), std::uint32_t>);
static_assert(std::is_same_v<decltype(BackdropConfig::cols), std::uint64_t>);
static_assert(std::is_same_v<decltype(WeatherConfig::seed), std::uint64_t>);
static_assert(std::is_same_v<decltype(AudioConfig::strip_steps), std::uint64_t>);
static_assert(std::is_same_v<decltype(PersonalityConfig::phase_offset), std::int32_t>);
static_assert(sizeof(MonitorChoice) == 1 && sizeof(HintCorner) == 1 && sizeof(MessagePosition) == 1 &&
              sizeof(WeatherMode) == 1);

TEST(Config, DefaultsHoldEveryDocumentedValue) {
    const Config c = Config::defaults();
    EXPECT_EQ(c.loop_seconds, 20.0f);
    EXPECT_EQ(c.cell_size, (std::array<std::uint32_t, 2>{12, 24}));
    EXPECT_EQ(c.monitor, MonitorChoice::Cursor);
    EXPECT_EQ(c.max_cols, 4096u);
    EXPECT_EQ(c.fps_cap, 30u);
    EXPECT_EQ(c.exit_hint, "press ESC to exit");
    EXPECT_EQ(c.hint_corner, HintCorner::BottomRight);

    EXPECT_EQ(c.balloons.max, 5u);
    EXPECT_EQ(c.balloons.balloon_radius_rows, 36u);
    EXPECT_EQ(c.balloons.rope_min_small, 55u);
    EXPECT_EQ(c.balloons.rope_min_big, 85u);
    EXPECT_EQ(c.balloons.rope_max, 150u);
    EXPECT_EQ(c.balloons.pendulum_g, 9.8f);
    EXPECT_EQ(c.balloons.pendulum_damp, 0.35f);
    EXPECT_EQ(c.balloons.pendulum_drive, 0.9f);
    EXPECT_EQ(c.balloons.pendulum_period, 1.6f);

    EXPECT_EQ(c.hotkey, HotkeyConfig::defaults());
    EXPECT_TRUE(c.browsers.names.empty());
    EXPECT_FALSE(c.browsers.restore_on_close);
    EXPECT_EQ(c.assignments, AssignmentsConfig{});
    EXPECT_FALSE(c.assignments.big_1 || c.assignments.small_9 || c.assignments.balloon_5);

    EXPECT_EQ(c.message.text, "");
    EXPECT_EQ(c.message.position, MessagePosition::AboveGrass);
    EXPECT_EQ(c.message.fade_seconds, 8.0f);
    EXPECT_TRUE(c.sky.enabled);
    EXPECT_EQ(c.sky.time_of_day, 0.35f);
    EXPECT_FALSE(c.grass.tile);
    EXPECT_TRUE(c.backdrop.empty());
    EXPECT_EQ(c.weather.mode, WeatherMode::Off);
    EXPECT_EQ(c.weather.intensity, 1.0f);
    EXPECT_EQ(c.weather.seed, 1u);
    EXPECT_FALSE(c.stats.show_days);
    EXPECT_FALSE(c.decorations.big);
    EXPECT_FALSE(c.decorations.small);

    EXPECT_EQ(c.audio.volume, 0.7f);
    EXPECT_FALSE(c.audio.muted);
    EXPECT_FALSE(c.audio.track);
    EXPECT_EQ(c.audio.strip_steps, 263u);
    EXPECT_EQ(c.audio.waveform, "triangle");
    EXPECT_TRUE(c.personality.empty());
}

TEST(Config, HotkeyDefaults) {
    const HotkeyConfig h = HotkeyConfig::defaults();
    EXPECT_EQ(h.windows, "Z+E+Shift+Space");
    EXPECT_EQ(h.macos, "Ctrl+Alt+Shift+Space");
    EXPECT_EQ(h.linux, "Z+E+Shift+Space");
    EXPECT_EQ(h.editor, "Ctrl+Shift+D");
}

TEST(Config, ListEntriesTakeTheDefaultsForMissingKeys) {
    const BackdropConfig b{.image = "hills.png"};
    EXPECT_EQ(b.cols, 160u);
    EXPECT_EQ(b.rows, 18u);
    const PersonalityConfig p{.slot = "big_1"};
    EXPECT_EQ(p.bob, 1.0f);
    EXPECT_EQ(p.gait_speed, 1.0f);
    EXPECT_EQ(p.phase_offset, 0);
    EXPECT_EQ(p.hop, 0.0f);
    EXPECT_FALSE(p.color);
    const HotkeyConfig only_windows{.windows = "Ctrl+Space"};
    EXPECT_EQ(only_windows.macos, "Ctrl+Alt+Shift+Space");
    EXPECT_EQ(only_windows.linux, "Z+E+Shift+Space");
    EXPECT_EQ(only_windows.editor, "Ctrl+Shift+D");
}

TEST(Config, EqualitySeesEveryKindOfField) {
    const std::function<void(Config&)> changes[] = {
        [](Config& c) { c.cell_size[1] = 25; },
        [](Config& c) { c.monitor = MonitorChoice::Primary; },
        [](Config& c) { c.exit_hint = "bye"; },
        [](Config& c) { c.hotkey.linux = ""; },
        [](Config& c) { c.browsers.names.push_back("chrome"); },
        [](Config& c) { c.assignments.balloon_5 = "moon"; },
        [](Config& c) { c.assignments.small_1 = ""; },  // an empty name is not none
        [](Config& c) { c.backdrop.push_back({}); },
        [](Config& c) { c.weather.seed = 2; },
        [](Config& c) { c.decorations.small = "hat"; },
        [](Config& c) { c.audio.track = "tune"; },
        [](Config& c) {
            c.personality.push_back({.slot = "small_2", .color = Rgb{1, 2, 3}});
        },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        Config c = Config::defaults();
        changes[i](c);
        EXPECT_NE(c, Config::defaults()) << i;
        const Config copy = c;
        EXPECT_EQ(copy, c) << i;
    }
    Config a = Config::defaults(), b = Config::defaults();
    a.personality.push_back({.slot = "big_1", .color = Rgb{1, 2, 3}});
    b.personality.push_back({.slot = "big_1", .color = Rgb{1, 2, 4}});
    EXPECT_NE(a, b);
}

TEST(Config, EnumerationNumbersAndWrittenNames) {
    struct Case {
        int number;
        std::string_view written, want;
    };
    const Case cases[] = {
        {static_cast<int>(MonitorChoice::Cursor), name(MonitorChoice::Cursor), "cursor"},
        {static_cast<int>(MonitorChoice::Primary), name(MonitorChoice::Primary), "primary"},
        {static_cast<int>(HintCorner::BottomLeft), name(HintCorner::BottomLeft), "bottom-left"},
        {static_cast<int>(HintCorner::BottomRight), name(HintCorner::BottomRight), "bottom-right"},
        {static_cast<int>(MessagePosition::AboveGrass), name(MessagePosition::AboveGrass), "above_grass"},
        {static_cast<int>(MessagePosition::BottomLeft), name(MessagePosition::BottomLeft), "bottom_left"},
        {static_cast<int>(MessagePosition::BottomRight), name(MessagePosition::BottomRight), "bottom_right"},
        {static_cast<int>(WeatherMode::Off), name(WeatherMode::Off), "off"},
        {static_cast<int>(WeatherMode::Auto), name(WeatherMode::Auto), "auto"},
        {static_cast<int>(WeatherMode::Rain), name(WeatherMode::Rain), "rain"},
        {static_cast<int>(WeatherMode::Snow), name(WeatherMode::Snow), "snow"},
        {static_cast<int>(WeatherMode::Wind), name(WeatherMode::Wind), "wind"},
        {static_cast<int>(WeatherMode::Lightning), name(WeatherMode::Lightning), "lightning"},
    };
    const int numbers[] = {0, 1, 0, 1, 0, 1, 2, 0, 1, 2, 3, 4, 5};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].number, numbers[i]) << cases[i].want;
        EXPECT_EQ(cases[i].written, cases[i].want);
    }
}

}  // namespace
}  // namespace zembrio
