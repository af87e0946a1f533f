#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/config.hpp"
#include "core/popup/dib.hpp"
#include "core/popup/grid_size.hpp"
#include "core/popup/input.hpp"
#include "core/popup/notice.hpp"
#include "core/popup/pacing.hpp"
#include "core/popup/surface.hpp"

namespace zembrio::popup {
namespace {

using namespace std::chrono_literals;

TEST(PopupGrid, RowBudgetAndRadii) {
    struct Case {
        std::uint32_t w, h;
        std::uint64_t max_cols;
        GridSize want;
        BalloonRadii radii;  // with the default 36 rows
    };
    const Case cases[] = {
        {1920, 1080, 4096, {960, 360, 2, 3}, {54, 36}},  // round(3 / 2 × 36) = 54
        {2560, 1440, 4096, {853, 360, 3, 4}, {48, 36}},  // round(4 / 3 × 36) = 48
        {3840, 2160, 960, {960, 360, 4, 6}, {54, 36}},
        {100, 100, 4096, {50, 33, 2, 3}, {54, 36}},
        {1280, 720, 4096, {640, 240, 2, 3}, {54, 36}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
        const GridSize g = grid_size_for(c.w, c.h, c.max_cols);
        EXPECT_EQ(g, c.want);
        EXPECT_EQ(balloon_radii(g, BalloonsConfig{}), c.radii);
    }
    BalloonsConfig tiny;
    tiny.balloon_radius_rows = 0;  // raised to 1; rx never below 2
    EXPECT_EQ(balloon_radii({960, 360, 2, 3}, tiny), (BalloonRadii{2, 1}));
    EXPECT_EQ(balloon_radii({}, BalloonsConfig{}), (BalloonRadii{2, 36}));  // no grid yet
}

TEST(PopupKeys, DecisionOrder) {
    struct Case {
        KeyPress key;
        KeyAction want;
    };
    const Case cases[] = {
        {{NamedKey::Escape, "", std::nullopt, true}, KeyAction::Exit},
        {{std::nullopt, "o", "\x0f", true}, KeyAction::OpenFolder},
        {{std::nullopt, "O", std::nullopt, true}, KeyAction::OpenFolder},  // Ctrl+Shift+O
        {{std::nullopt, "o", "o", false}, KeyAction::InputLine},
        {{std::nullopt, "p", "\x10", true}, KeyAction::InputLine},  // Ctrl+P types
        {{std::nullopt, "oo", std::nullopt, true}, KeyAction::InputLine},
        {{NamedKey::F12, "", std::nullopt, false}, KeyAction::Shot},
        {{NamedKey::F1, "", std::nullopt, false}, KeyAction::Help},
        {{NamedKey::F2, "", std::nullopt, true}, KeyAction::Editor},
        {{NamedKey::Enter, "", "\r", false}, KeyAction::InputLine},
    };
    for (const auto& c : cases) EXPECT_EQ(decide_key(c.key), c.want) << c.key.character;
}

TEST(PopupInputLine, KeyRules) {
    InputLine line;
    EXPECT_EQ(line.handle_key(NamedKey::Backspace, std::nullopt), InputOutcome::Unchanged);
    EXPECT_EQ(line.handle_key(std::nullopt, "ab\xC2\xA2" "d"), InputOutcome::Changed);  // a b ¢ d
    EXPECT_EQ(line.text, "abd");
    EXPECT_EQ(line.handle_key(NamedKey::Backspace, "x"), InputOutcome::Changed);  // named keys ignore text
    EXPECT_EQ(line.text, "ab");
    EXPECT_EQ(line.handle_key(std::nullopt, "\t\x7f"), InputOutcome::Unchanged);
    EXPECT_EQ(line.handle_key(std::nullopt, std::nullopt), InputOutcome::Unchanged);
    EXPECT_EQ(line.handle_key(NamedKey::Enter, std::nullopt), InputOutcome::Submit);
    EXPECT_EQ(line.handle_key(NamedKey::Other, "a"), InputOutcome::Unchanged);
    EXPECT_EQ(line.text, "ab");

    line.text = std::string(62, 'x');
    EXPECT_EQ(line.handle_key(std::nullopt, "abc"), InputOutcome::Changed);
    EXPECT_EQ(line.text, std::string(62, 'x') + "ab");
    EXPECT_EQ(line.handle_key(std::nullopt, "z"), InputOutcome::Unchanged);
    EXPECT_EQ(line.handle_key(NamedKey::Space, std::nullopt), InputOutcome::Unchanged);
    EXPECT_EQ(line.text.size(), 64u);
}

TEST(PopupInputLine, ShownText) {
    InputLine line;
    EXPECT_EQ(input_line_text(line, std::nullopt), kIdleText);
    EXPECT_EQ(input_line_text(line, std::string("COPIED")), "COPIED");
    line.text = "duck";
    EXPECT_EQ(input_line_text(line, std::string("COPIED")), "ADD BALLOON: duck_");
}

TEST(PopupNotice, StartUpArtLeavesALivingReminder) {
    const Instant t0 = Instant{} + 100s;
    const HudMessage reminder{"NO DAEMON: RUN ZEMBRIO INSTALL AND ZEMBRIO START FOR THE HOTKEY", t0, 30s, true};
    const HudMessage achievement{"ACHIEVEMENT - FIRST-PARADE", t0, 3s};
    struct Case {
        std::optional<HudMessage> shown;
        Instant now;
        bool shows;
    };
    const Case cases[] = {
        {std::nullopt, t0, true},
        {reminder, t0 + 1s, false},
        {reminder, t0 + 29999ms, false},
        {reminder, t0 + 30s, true},  // expired in this frame: the art's notice takes the line
        {reminder, t0 - 1s, false},  // a clock read before the set instant counts as no time
        {achievement, t0 + 1s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.now - t0).count());
        EXPECT_EQ(start_art_notice_shows(c.shown, c.now), c.shows);
    }
    EXPECT_FALSE(achievement.expired(t0 + 2999ms));
    EXPECT_TRUE(achievement.expired(t0 + 3s));
    EXPECT_FALSE(achievement.expired(t0 - 10s));
}

TEST(PopupPacing, Intervals) {
    const std::pair<std::uint32_t, std::int64_t> cases[] = {
        {30, 33'333'333}, {60, 16'666'666}, {240, 4'166'666}, {1, 1'000'000'000},
        {0, 33'333'333},  {241, 33'333'333}, {1000, 33'333'333}};
    for (const auto& [fps, ns] : cases) EXPECT_EQ(frame_interval(fps).count(), ns) << fps;
}

TEST(PopupPacing, FakeClockFramesSkipsAndSteps) {
    const Instant t0{};
    // A caller polling every millisecond for ten seconds at 30 fps makes 300 frames.
    {
        FramePacer pacer(t0);
        int frames = 0;
        for (auto t = t0; t < t0 + 10s; t += 1ms)
            if (pacer.begin_frame(t, 30)) ++frames;
        EXPECT_EQ(frames, 300);
    }
    FramePacer pacer(t0);
    ASSERT_TRUE(pacer.begin_frame(t0, 30));  // the first frame runs at once
    EXPECT_EQ(pacer.deadline(), t0 + 33'333'333ns);
    EXPECT_FALSE(pacer.begin_frame(t0 + 10ms, 30));  // early: nothing moves
    EXPECT_EQ(pacer.deadline(), t0 + 33'333'333ns);
    // 100 ms after the deadline: one frame, the deadline four intervals on.
    const auto late = t0 + 33'333'333ns + 100ms;
    const auto dt = pacer.begin_frame(late, 30);
    ASSERT_TRUE(dt);
    EXPECT_EQ(pacer.deadline(), t0 + 33'333'333ns + 133'333'332ns);
    EXPECT_FLOAT_EQ(*dt, 0.133333333f);
    EXPECT_EQ(pacer.skipped(), 3u);
    // A 3 s stall reaches the scene as half a second.
    const auto after_stall = pacer.begin_frame(late + 3s, 30);
    ASSERT_TRUE(after_stall);
    EXPECT_FLOAT_EQ(*after_stall, 3.0f);
    EXPECT_EQ(scene_step(*after_stall), 0.5f);
    // From the deadline at 166.67 ms to 3133.33 ms: 89 deadlines passed without a frame.
    EXPECT_EQ(pacer.skipped(), 3u + 89u);
    // A restarted grid makes a frame due at once and counts nothing as skipped; the scene
    // still gets the time since the previous frame.
    const auto resumed = late + 3s + 200ms;
    pacer.restart_grid(resumed);
    const auto step = pacer.begin_frame(resumed, 30);
    ASSERT_TRUE(step);
    EXPECT_FLOAT_EQ(*step, 0.2f);
    EXPECT_EQ(pacer.skipped(), 92u);
    EXPECT_EQ(pacer.deadline(), resumed + 33'333'333ns);
    EXPECT_FALSE(pacer.begin_frame(resumed + 33ms, 30));
}

TEST(PopupDib, TwoByTwoBottomUpBgra) {
    const std::vector<std::uint8_t> rgba = {
        255, 0, 0, 255, 0, 255, 0, 255,     // red, green
        0, 0, 255, 255, 255, 255, 255, 128,  // blue, white at half alpha
    };
    const auto dib = clipboard_dib(rgba, 2, 2);
    ASSERT_EQ(dib.size(), 56u);
    const std::vector<std::uint8_t> header = {40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0,
                                              16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(dib.begin(), dib.begin() + 40), header);
    const std::vector<std::uint8_t> pixels = {255, 0, 0, 255, 255, 255, 255, 128,  // blue, white
                                              0, 0, 255, 255, 0, 255, 0, 255};     // red, green
    EXPECT_EQ(std::vector<std::uint8_t>(dib.begin() + 40, dib.end()), pixels);
    EXPECT_EQ(clipboard_dib({}, 0, 5).size(), 40u);
}

TEST(PopupSurface, ConfigurationRule) {
    using F = SurfaceFormat;
    using P = PresentMode;
    const std::array srgb_second{F::Bgra8Unorm, F::Bgra8UnormSrgb};
    const std::array linear{F::Rgba8Unorm, F::Bgra8Unorm};
    const std::array no_fifo{P::Immediate, P::Mailbox};
    const std::array fifo_late{P::Immediate, P::Fifo};
    const std::array alpha{AlphaMode::Opaque, AlphaMode::PreMultiplied};

    auto c = configure_surface({srgb_second, no_fifo, {}}, 0, 720);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->format, F::Bgra8UnormSrgb);
    EXPECT_EQ(frame_texture_format(c->format), F::Rgba8UnormSrgb);
    EXPECT_EQ(c->present_mode, P::Immediate);
    EXPECT_EQ(c->alpha_mode, AlphaMode::Auto);
    EXPECT_EQ(c->width, 1u);
    EXPECT_EQ(c->max_frame_latency, 2u);

    c = configure_surface({linear, fifo_late, alpha}, 1280, 720);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->format, F::Rgba8Unorm);
    EXPECT_EQ(frame_texture_format(c->format), F::Rgba8Unorm);
    EXPECT_EQ(c->present_mode, P::Fifo);
    EXPECT_EQ(c->alpha_mode, AlphaMode::Opaque);
    EXPECT_EQ(configure_surface({linear, {}, {}}, 1, 1)->present_mode, P::Fifo);
    EXPECT_FALSE(configure_surface({{}, fifo_late, alpha}, 1, 1));
}

}  // namespace
}  // namespace zembrio::popup
