#include "core/scene.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>

#include "tests/core/line_walk.hpp"
#include "tests/core/trace_capture.hpp"

namespace zembrio {
namespace {

constexpr float FRAME = 1.0f / 30.0f;

Scene default_scene(const Config& config = Config::defaults()) { return Scene(config, 960, 360, 2, 3, {}); }

char32_t at(const Grid& g, std::int64_t x, std::int64_t y) {
    return g.chars[static_cast<std::size_t>(y) * g.cols + static_cast<std::size_t>(x)];
}
Rgb colour_at(const Grid& g, std::int64_t x, std::int64_t y) {
    return g.colors[static_cast<std::size_t>(y) * g.cols + static_cast<std::size_t>(x)];
}

std::uint64_t steps_run(const Scene& s) {
    return static_cast<std::uint64_t>(std::llround(s.anim_clock / STEP_WIDE));
}

std::vector<SoundEffect> effects(const Scene& s) {
    std::vector<SoundEffect> out;
    for (const AudioEvent& e : s.pending_audio) {
        if (!e.is_note()) out.push_back(e.sound_effect());
    }
    return out;
}

bool has_line(const std::string& line) {
    const auto lines = test::trace_lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}
std::size_t count_lines(const std::string& line) {
    const auto lines = test::trace_lines();
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// ---------------------------------------------------------------------------------------
// Construction

TEST(SceneNew, DefaultScene) {
    const Scene s = default_scene();
    EXPECT_EQ(s.rope_lengths, (std::array<float, 5>{105, 73, 138, 92, 82}));
    EXPECT_EQ(s.ring.size(), 5u);
    EXPECT_EQ(s.grass_row, 288);
    EXPECT_EQ(s.grid.cols, 960u);
    EXPECT_EQ(s.grid.rows, 360u);
    EXPECT_EQ(s.hud.rows, 5u);
    EXPECT_EQ(s.hud.cols, 960u);
    EXPECT_EQ(s.parade.head_x, 28.8f);
    EXPECT_EQ(s.parade.speed(), 63.0f);
    EXPECT_EQ(s.exit_hint_text, "PRESS ESC TO EXIT");
    EXPECT_EQ(s.grass_colour, (Rgb{90, 200, 90}));
    EXPECT_EQ(s.sequencer.strip, 263u);
    EXPECT_EQ(s.night, Grid(960, 288, 2, 3));  // no night at 0.35
    const std::array<float, 5> angles{0.15f, 0.3f, 0.45000002f, 0.6f, 0.75f};
    for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(s.pendulums[k].angle, angles[k]);
    for (const DuckReaction& r : s.reactions) EXPECT_EQ(r.kind, ReactionKind::Idle);
    EXPECT_EQ(s.content_layers[0], (std::pair{true, ContentLayer::Sky}));
    EXPECT_EQ(s.content_layers[1], (std::pair{true, ContentLayer::Grass}));
    EXPECT_EQ(s.content_layers[2], (std::pair{false, ContentLayer::Message}));
    EXPECT_EQ(s.content_layers[3], (std::pair{false, ContentLayer::Weather}));
}

TEST(SceneNew, DegenerateSizesAndRingLengths) {
    Config c = Config::defaults();
    c.balloons.max = 0;
    c.loop_seconds = -1.0f;
    const Scene s(c, 0, 0, 0, 0, {});
    EXPECT_EQ(s.grid.cols, 1u);
    EXPECT_EQ(s.grid.rows, 1u);
    EXPECT_EQ(s.grid.cell_w, 1u);
    EXPECT_EQ(s.ring.size(), 1u);
    EXPECT_EQ(s.parade.loop_seconds, 20.0f);
    EXPECT_EQ(s.grass_row, 0);
    c.balloons.max = 99;
    EXPECT_EQ(Scene(c, 10, 10, 2, 3, {}).ring.size(), 5u);
}

TEST(SceneRopes, LengthsAreAFixedHashBetweenTheBounds) {
    BalloonsConfig b;
    const std::array<float, 5> want{105, 73, 138, 92, 82};
    for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(balloon_rope_length(b, k), want[k]);
    b.rope_max = 10;  // below both minimums: every slot gets its minimum
    EXPECT_EQ(balloon_rope_length(b, 0), 85.0f);
    EXPECT_EQ(balloon_rope_length(b, 3), 55.0f);
    b.rope_max = std::numeric_limits<std::uint32_t>::max();
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_GE(balloon_rope_length(b, k), 55.0f);
        EXPECT_LE(balloon_rope_length(b, k), 4294967295.0f);
    }
}

TEST(SceneRopes, BalloonRadiiFollowTheCellAspect) {
    BalloonsConfig b;
    EXPECT_EQ(balloon_radii(b, 2, 3), (std::array<float, 2>{54, 36}));
    b.balloon_radius_rows = 0;
    EXPECT_EQ(balloon_radii(b, 2, 3), (std::array<float, 2>{2, 1}));
}

// ---------------------------------------------------------------------------------------
// The fixed step

TEST(SceneTick, FixedStepsPerTick) {
    Scene s = default_scene();
    s.tick(0.5f);
    EXPECT_EQ(steps_run(s), 59u);
    EXPECT_NEAR(s.step_accumulator, 0.0083333077, 1e-9);
    s.tick(0.5f);
    EXPECT_EQ(steps_run(s), 119u);

    Scene frame = default_scene();
    frame.tick(FRAME);
    EXPECT_EQ(steps_run(frame), 4u);
    EXPECT_EQ(frame.step_accumulator, 0.0);
    float head = 28.8f;
    for (int i = 0; i < 4; ++i) head -= 0.5250000357627869f;
    EXPECT_EQ(frame.parade.head_x, head);

    Scene stall = default_scene();
    stall.tick(1000.0f);
    EXPECT_EQ(steps_run(stall), 72000u);
    EXPECT_EQ(stall.step_accumulator, 0.0);

    Scene half = default_scene();
    half.tick(1.0f / 240.0f);
    EXPECT_EQ(steps_run(half), 0u);
    half.tick(1.0f / 240.0f);
    EXPECT_EQ(steps_run(half), 1u);

    Scene bad = default_scene();
    for (float dt :
         {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        bad.tick(dt);
    }
    EXPECT_EQ(bad.anim_clock, 0.0);
    EXPECT_EQ(bad.step_accumulator, 0.0);
    EXPECT_EQ(at(bad.grid, 0, 288), U'|');  // but it drew
}

TEST(SceneTick, DistanceFollowsTheMovingTime) {
    Scene s = default_scene();
    s.tick(FRAME);
    EXPECT_NEAR(s.distance, 4 * STEP_WIDE * 63.0, 1e-9);
    s.parade.paused = true;  // a paused train marches no distance
    const double before = s.distance;
    s.parade.paused = false;
    s.tick(FRAME);
    EXPECT_GT(s.distance, before);
}

// ---------------------------------------------------------------------------------------
// Pokes and stops

TEST(ScenePoke, SoundsAndReactions) {
    Scene s = default_scene();
    s.poke_duck(4, false);
    EXPECT_EQ(effects(s), (std::vector{SoundEffect::Cluck, SoundEffect::Chirp}));
    EXPECT_EQ(s.reactions[4].kind, ReactionKind::Hop);
    EXPECT_EQ(s.reactions[4].frozen_phase, 4.0f);
    EXPECT_FALSE(s.click_stop);
    s.poke_duck(5, true);
    EXPECT_EQ(effects(s), (std::vector{SoundEffect::Cluck, SoundEffect::Chirp, SoundEffect::Cluck}));
    EXPECT_EQ(s.reactions[5].kind, ReactionKind::Stop);
    EXPECT_EQ(s.click_stop, 5u);
    s.poke_duck(11, true);  // ignored
    EXPECT_EQ(s.pending_audio.size(), 3u);
    EXPECT_EQ(s.click_stop, 5u);
}

TEST(ScenePoke, AShiftClickHoldsThePlaceUntilItsReactionEnds) {
    Scene s = default_scene();
    s.poke_duck(3, true);
    for (int i = 0; i < 47; ++i) {
        s.tick(STEP);
        ASSERT_EQ(s.click_stop, 3u) << i;
    }
    EXPECT_EQ(s.parade.lags[3], 24.674989700317383f);
    EXPECT_EQ(s.parade.lags[10], 24.674989700317383f);
    EXPECT_EQ(s.parade.lags[2], 0.0f);
    // The 48th step finds the reaction at 0.4 s and releases the stop before moving.
    s.tick(STEP);
    EXPECT_FALSE(s.click_stop);
    EXPECT_EQ(s.reactions[3].kind, ReactionKind::Idle);
    EXPECT_FALSE(s.parade.stop);
    EXPECT_FLOAT_EQ(s.parade.lags[3], 24.674989700317383f - 1.05f);
}

TEST(ScenePoke, PokesOfOtherPlacesAndSecondPokes) {
    Scene s = default_scene();
    s.poke_duck(2, true);
    s.poke_duck(6, false);  // a plain poke elsewhere keeps the stop
    EXPECT_EQ(s.click_stop, 2u);
    s.poke_duck(7, true);  // a shift-click elsewhere moves it
    EXPECT_EQ(s.click_stop, 7u);
    s.tick(0.2f);
    s.poke_duck(7, true);  // again while it runs: still held, the 0.4 s restart
    EXPECT_EQ(s.click_stop, 7u);
    EXPECT_EQ(s.reactions[7].t, 0.0f);
    s.poke_duck(7, false);  // a plain click releases it and hops
    EXPECT_FALSE(s.click_stop);
    EXPECT_EQ(s.reactions[7].kind, ReactionKind::Hop);
}

// ---------------------------------------------------------------------------------------
// Boxes, phases, personalities and the hit test

TEST(SceneBoxes, PlacesAndSizes) {
    const Scene s = default_scene();
    // Head 28.8: anchors floor(28.8 + offset).
    EXPECT_EQ(s.duck_box(0), (DuckBox{28 - 75, 218, 150, 70}));
    EXPECT_EQ(s.duck_box(1), (DuckBox{198 - 75, 218, 150, 70}));
    EXPECT_EQ(s.duck_box(2), (DuckBox{378 - 37, 253, 75, 35}));
    EXPECT_EQ(s.duck_box(10), (DuckBox{1098 - 37, 253, 75, 35}));
    EXPECT_EQ(s.duck_box(42), s.duck_box(10));
}

TEST(SceneBoxes, HitTestPrefersTheLowerPlaceAndEndsAtTheBox) {
    Scene s = default_scene();
    s.parade.head_x = 100.0f;
    s.parade.lags[1] = -100.0f;  // place 1 over place 0 (not a state the train reaches, but the rule)
    const DuckBox b0 = s.duck_box(0);
    EXPECT_EQ(s.hit_test(b0.x + 10, b0.y + 10), 0u);
    EXPECT_EQ(s.hit_test(b0.x + 149, b0.y), 0u);
    const DuckBox b2 = s.duck_box(2);
    EXPECT_EQ(s.hit_test(b2.x + 74, b2.y + 34), 2u);
    EXPECT_EQ(s.hit_test(b2.x + 75, b2.y + 34), std::nullopt);
    EXPECT_EQ(s.hit_test(b2.x, b2.y - 1), std::nullopt);
    EXPECT_EQ(s.hit_test(INT64_MIN, INT64_MAX), std::nullopt);
}

TEST(ScenePersonality, BobHopGaitAndFirstEntryWins) {
    Config c = Config::defaults();
    c.personality = {
        PersonalityConfig{"balloon_1", 5.0f, 1.0f, 0, 0.0f, std::nullopt},  // names no duck
        PersonalityConfig{"nonsense", 5.0f, 1.0f, 0, 0.0f, std::nullopt},
        PersonalityConfig{"small_3", 20.0f, 2.0f, 3, 0.0f, Rgb{1, 2, 3}},
        PersonalityConfig{"SMALL3", 1.0f, 1.0f, 0, 0.0f, std::nullopt},  // later: ignored
        PersonalityConfig{"big_2", -4.0f, 1.0f, 0, 1e30f, std::nullopt},
    };
    Scene s = default_scene(c);
    ASSERT_NE(s.personality(4), nullptr);
    EXPECT_EQ(s.personality(4)->bob, 20.0f);
    EXPECT_EQ(s.personality(0), nullptr);
    // Place 4 at clock 0: phase 4 + 3 = 7; bob clamped to 8: sin(2π × 7 / 4) = −1, lift −8.
    EXPECT_EQ(s.duck_phase(4), 7.0f);
    EXPECT_EQ(s.duck_box(4).y, 253 + 8);
    s.anim_clock = 0.25;  // gait 2: phase 4 + 0.25 × 6 × 2 + 3 = 10; sin(2π × 2.5) ≈ 0
    EXPECT_FLOAT_EQ(s.duck_phase(4), 10.0f);
    EXPECT_EQ(s.duck_box(4).y, 253);
    // Place 1: a negative bob gives no bob; an unclamped hop of 1e30 at phase 1 + 1.5
    // (sin(2π × 2.5 / 8) > 0) lifts it as far as the integers go, without overflow.
    s.anim_clock = 0.25;
    EXPECT_LT(s.duck_box(1).y, -1'000'000'000'000'000'000LL);
    // Drawn that far up, the duck leaves no cell on the grid.
    s.anim_clock = 0.25;
    s.render_grids();
    const DuckBox b1 = s.duck_box(1);
    for (std::int64_t x = std::max<std::int64_t>(b1.x, 0); x < b1.x + 150; ++x) {
        for (std::int64_t y = 200; y < 288; ++y) ASSERT_NE(at(s.grid, x, y), U'X') << x << "," << y;
    }
}

TEST(ScenePersonality, EntryColourAndFlash) {
    Config c = Config::defaults();
    c.personality = {PersonalityConfig{"small_1", 0.0f, 1.0f, 0, 0.0f, Rgb{10, 20, 30}}};
    Scene s = default_scene(c);
    s.parade.head_x = 100.0f;  // place 2 fully on the grid
    s.render_grids();
    const DuckBox b = s.duck_box(2);
    // Small frame row 1 holds ink at columns 19..25 in every frame.
    EXPECT_EQ(at(s.grid, b.x + 19, b.y + 1), U'X');
    EXPECT_EQ(colour_at(s.grid, b.x + 19, b.y + 1), (Rgb{10, 20, 30}));
    s.poke_duck(2, false);
    s.render_grids();
    const DuckBox hop = s.duck_box(2);  // t = 0: no lift yet, full flash
    EXPECT_EQ(colour_at(s.grid, hop.x + 19, hop.y + 1), (Rgb{255, 255, 255}));
}

// ---------------------------------------------------------------------------------------
// Rendering

TEST(SceneRender, TenSecondsOfTheDefaultScene) {
    Scene s = default_scene();
    for (int i = 0; i < 300; ++i) s.tick(FRAME);
    EXPECT_EQ(steps_run(s), 1200u);
    EXPECT_EQ(s.parade.head_x, -601.199951171875f);
    // Boxes worked out from the head alone: floor(head + offset), half a width left.
    const std::int64_t xs[] = {-677, -507, -289, -199, -109, -19, 71, 161, 251, 341, 431};
    for (std::size_t i = 0; i < 11; ++i) {
        const DuckBox b = s.duck_box(i);
        EXPECT_EQ(b.x, xs[i]) << i;
        EXPECT_EQ(b.y, i < 2 ? 218 : 253) << i;
    }
    // Sky rows at 0.35.
    ASSERT_TRUE(s.sky_rows);
    ASSERT_EQ(s.sky_rows->size(), 360u);
    EXPECT_EQ((*s.sky_rows)[0], (Rgb{41, 67, 130}));
    EXPECT_EQ((*s.sky_rows)[144], (Rgb{83, 86, 123}));
    EXPECT_EQ((*s.sky_rows)[287], (Rgb{124, 105, 115}));
    EXPECT_EQ((*s.sky_rows)[300], (Rgb{17, 15, 16}));
    // The grass row: pattern A with the shadows in its spaces beside each anchor.
    const std::set<std::int64_t> shadows{15,  17,  105, 106, 107, 195, 197, 285,
                                         286, 287, 375, 376, 377, 465, 466, 467};
    for (std::int64_t x = 0; x < 960; ++x) {
        const std::int64_t i = x % 111;
        char32_t want = U' ';
        if (i == 0 || i == 18 || i == 52 || i == 85 || i == 110) want = U'|';
        if (i == 2 || i == 20 || i == 54 || i == 87) want = U'/';
        if (i == 16 || i == 50 || i == 83 || i == 108) want = U'\\';
        if (shadows.count(x)) want = U'`';
        ASSERT_EQ(at(s.grid, x, 288), want) << x;
        if (want == U'`') {
            ASSERT_EQ(colour_at(s.grid, x, 288), (Rgb{41, 90, 41})) << x;
        } else {
            ASSERT_EQ(colour_at(s.grid, x, 288), (Rgb{90, 200, 90})) << x;
        }
    }
    // The other band rows in full: pattern B, the tufts every 6th column, the dots every
    // 3rd; then nothing down to the exit hint.
    const std::u32string pattern_b =
        U"|/...~_,.-~-.,\\|/..-~-'-~-..~~._,.-~-.,\\|/..-~-'-~-..~~._,.-~-.,\\|/..-~-'-~-..~~._,.-~-.,\\|/"
        U"..-~-'-~-..~~..\\|";
    ASSERT_EQ(pattern_b.size(), 109u);
    for (std::int64_t x = 0; x < 960; ++x) {
        ASSERT_EQ(at(s.grid, x, 289), pattern_b[static_cast<std::size_t>(x % 109)]) << x;
        ASSERT_EQ(colour_at(s.grid, x, 289), (Rgb{90, 200, 90})) << x;
        const char32_t tufts[] = {U'"', U',', U'\''};
        ASSERT_EQ(at(s.grid, x, 290), x % 6 ? U' ' : tufts[(x / 6) % 3]) << x;
        ASSERT_EQ(at(s.grid, x, 291), x % 3 ? U' ' : U'.') << x;
        for (std::int64_t y = 292; y < 354; ++y) ASSERT_EQ(at(s.grid, x, y), U' ') << x << "," << y;
    }
    // Band rows 2 and 3 of the built-in grass.
    EXPECT_EQ(at(s.grid, 0, 290), U'"');
    EXPECT_EQ(at(s.grid, 6, 290), U',');
    EXPECT_EQ(at(s.grid, 12, 290), U'\'');
    EXPECT_EQ(at(s.grid, 3, 290), U' ');
    EXPECT_EQ(at(s.grid, 3, 291), U'.');
    EXPECT_EQ(colour_at(s.grid, 3, 291), (Rgb{45, 100, 45}));
    EXPECT_EQ(at(s.grid, 3, 289), U'.');
    // Place 6 (box 71, 253) walks in frame (60 + 6) mod 4 = 2: row 1 inks 19..25.
    for (std::int64_t c = 19; c <= 25; ++c) EXPECT_EQ(at(s.grid, 71 + c, 254), U'X');
    EXPECT_EQ(colour_at(s.grid, 71 + 19, 254), (Rgb{255, 220, 80}));
    EXPECT_EQ(at(s.grid, 71 + 18, 254), U' ');
    // Front leg of frame 2 raised: row 31 of the art inks 27..30 and 52..53.
    EXPECT_EQ(at(s.grid, 71 + 27, 253 + 31), U'X');
    EXPECT_EQ(at(s.grid, 71 + 31, 253 + 31), U' ');
    // Balloons: slot 3 centred near (99, 158), slot 4 near (271, 169); the rim at the top.
    const auto [x3, y3] = s.balloon_position(3, 36.0f);
    EXPECT_NEAR(x3, 99.01019f, 1e-3f);
    EXPECT_NEAR(y3, 158.37494f, 1e-3f);
    const auto [x4, y4] = s.balloon_position(4, 36.0f);
    EXPECT_NEAR(x4, 270.62427f, 1e-3f);
    EXPECT_NEAR(y4, 169.40823f, 1e-3f);
    EXPECT_NEAR(s.pendulums[0].angle, 0.025184381753206253f, 1e-6f);
    EXPECT_EQ(at(s.grid, 99, 158 - 36), U'.');
    EXPECT_EQ(colour_at(s.grid, 99, 158 - 36), (Rgb{90, 110, 140}));
    EXPECT_EQ(at(s.grid, 271 - 54, 169), U'.');
    EXPECT_EQ(at(s.grid, 99, 158), U' ');  // the centre holds nothing
    // Highlight in the upper left, shading checkerboard low down.
    EXPECT_EQ(at(s.grid, 99 - 30, 158 - 10), U'o');
    EXPECT_EQ(colour_at(s.grid, 99 - 30, 158 - 10), (Rgb{170, 190, 220}));
    EXPECT_EQ(at(s.grid, 99, 158 + 20), U'.');
    EXPECT_EQ(colour_at(s.grid, 99, 158 + 20), (Rgb{70, 85, 110}));
    EXPECT_EQ(at(s.grid, 100, 158 + 20), U' ');
    // Rope 3 starts right under the balloon, going down.
    EXPECT_EQ(at(s.grid, 99, 195), U'|');
    EXPECT_EQ(colour_at(s.grid, 99, 195), (Rgb{180, 140, 90}));
    // The exit hint at the bottom right: "PRESS ESC TO EXIT" is 93 cells wide.
    EXPECT_EQ(at(s.grid, 866, 354), U'X');
    EXPECT_EQ(colour_at(s.grid, 866, 354), (Rgb{140, 140, 140}));
    EXPECT_EQ(at(s.grid, 865, 354), U' ');
    // Nothing else: the HUD is empty without a message.
    EXPECT_EQ(s.hud, Grid(960, 5, 2, 3));
}

TEST(SceneRender, TwoScenesGiveIdenticalFrames) {
    Config c = Config::defaults();
    c.weather.mode = WeatherMode::Auto;
    c.message.text = "HELLO";
    c.personality = {PersonalityConfig{"big_1", 2.0f, 1.3f, 2, 0.5f, std::nullopt}};
    Scene a = default_scene(c);
    Scene b = default_scene(c);
    for (int i = 0; i < 300; ++i) {
        if (i == 40) {
            a.poke_duck(3, true);
            b.poke_duck(3, true);
        }
        a.tick(FRAME);
        b.tick(FRAME);
        if (i % 50 == 0) {
            ASSERT_EQ(a.grid, b.grid) << i;
            ASSERT_EQ(a.hud, b.hud) << i;
        }
    }
    EXPECT_EQ(a.grid, b.grid);
    EXPECT_EQ(a.sky_rows, b.sky_rows);
    EXPECT_EQ(a.pending_audio, b.pending_audio);
}

TEST(SceneRender, AnyLoopTimeThatReadsKeepsTheTickBounded) {
    Config c = Config::defaults();
    c.loop_seconds = 1e-30f;  // far below what repair lets through
    Scene s = default_scene(c);
    s.tick(FRAME);
    EXPECT_TRUE(std::isfinite(s.parade.head_x));
    EXPECT_LE(s.parade.head_x, 960.0f);
    EXPECT_GE(s.parade.head_x, -1145.0f);
}

TEST(SceneRender, SmallGridsDrawWhatFits) {
    Scene s(Config::defaults(), 40, 2, 2, 3, {});
    s.tick(FRAME);
    EXPECT_EQ(s.grass_row, 1);
    EXPECT_EQ(at(s.grid, 0, 1), U'|');
    EXPECT_EQ(at(s.grid, 2, 1), U'/');
    Scene one(Config::defaults(), 1, 1, 2, 3, {});
    one.tick(FRAME);
    one.input_line = "ABC";
    one.stats_text = "DAY 1";
    one.tick(FRAME);
}

TEST(SceneRender, AHopLiftsTheDuckAndTheReactionFreezesItsFrame) {
    Scene s = default_scene();
    s.parade.head_x = 100.0f;
    s.poke_duck(2, false);
    const float frozen = s.reactions[2].frozen_phase;
    for (int i = 0; i < 24; ++i) s.tick(STEP);  // t = 0.2
    EXPECT_NEAR(s.reactions[2].t, 0.2f, 1e-6f);
    EXPECT_EQ(s.duck_box(2).y, 253 - 6);
    const DuckBox b = s.duck_box(2);
    // Frame floor(2) mod 4 = 2: the raised front leg (row 32 inks only 52..53).
    EXPECT_EQ(builtin_duck_frame(frozen), 2u);
    EXPECT_EQ(at(s.grid, b.x + 52, b.y + 32), U'X');
    EXPECT_EQ(at(s.grid, b.x + 29, b.y + 32), U' ');
}

TEST(SceneRender, MessageFadeAndColour) {
    Config c = Config::defaults();
    c.message.text = "  AB ";
    Scene s = default_scene(c);
    // Above the grass: row 282, column (960 - 12) / 2 = 474; drawn into the HUD at row 0.
    const auto placement = s.message_placement("AB");
    ASSERT_TRUE(placement);
    EXPECT_EQ(placement->row, 282);
    EXPECT_EQ(placement->col, 474);
    s.render_grids();
    // The sky at row 282 is dark (luminance below half): white text.
    EXPECT_EQ(at(s.hud, 474 + 1, 0), U'X');  // 'A' row 0 is .XXX.
    EXPECT_EQ(colour_at(s.hud, 475, 0), (Rgb{255, 255, 255}));
    const auto alpha_colour = [&](double clock) {
        s.message_clock = clock;
        s.render_grids();
        return std::pair{at(s.hud, 475, 0), colour_at(s.hud, 475, 0)};
    };
    EXPECT_EQ(alpha_colour(8.0).second, (Rgb{255, 255, 255}));
    // Half faded over the row's sky colour.
    const Rgb back = (*s.sky_rows)[282];
    const auto half = [](std::uint8_t b) {
        return static_cast<std::uint8_t>(std::round((255.0f - b) * 0.5f + b));
    };
    EXPECT_EQ(alpha_colour(8.5).second, (Rgb{half(back.r), half(back.g), half(back.b)}));
    EXPECT_EQ(alpha_colour(9.0).first, U' ');
    EXPECT_EQ(alpha_colour(100.0).first, U' ');
    s.config.message.fade_seconds = 0.0f;
    EXPECT_EQ(alpha_colour(100.0).first, U'X');
    // Without the sky the background is black: white text.
    s.message_clock = 0.0;
    s.content_layers[0].first = false;
    s.render_grids();
    EXPECT_FALSE(s.sky_rows);
    EXPECT_EQ(colour_at(s.hud, 475, 0), (Rgb{255, 255, 255}));
    // At noon the sky near the horizon is brighter than half: the text turns (25, 35, 60).
    s.content_layers[0].first = true;
    s.config.sky.time_of_day = 0.5f;
    s.render_grids();
    EXPECT_EQ(colour_at(s.hud, 475, 0), (Rgb{25, 35, 60}));
    // Bottom right: row 291, column 960 - 12 - 1, over the dark earth: white again.
    s.config.message.position = MessagePosition::BottomRight;
    s.render_grids();
    EXPECT_EQ(s.message_placement("AB")->row, 291);
    EXPECT_EQ(at(s.hud, 947 + 1, 0), U'X');
    EXPECT_EQ(colour_at(s.hud, 948, 0), (Rgb{255, 255, 255}));
}

TEST(SceneRender, InputLineAndItsSkip) {
    Scene s = default_scene();
    s.input_line = "AB";
    s.render_grids();
    EXPECT_EQ(at(s.grid, 3, 296), U'X');  // 'A' at column 2, row 288 + 8
    EXPECT_EQ(colour_at(s.grid, 3, 296), (Rgb{140, 140, 140}));

    // A 10-character line on 30 columns keeps its last 4 (6 cells each, limit 28).
    Scene narrow(Config::defaults(), 30, 360, 2, 3, {});
    narrow.input_line = "ABCDEFGHIJ";
    narrow.render_grids();
    Grid expected(30, 360, 2, 3);
    expected.draw_block_text(2, 296, "GHIJ", {140, 140, 140});
    for (std::int64_t y = 296; y < 301; ++y) {
        for (std::int64_t x = 0; x < 30; ++x)
            ASSERT_EQ(at(narrow.grid, x, y), at(expected, x, y)) << x << "," << y;
    }
    // Wider than the limit even alone: the last character.
    Scene tiny(Config::defaults(), 5, 360, 2, 3, {});
    tiny.input_line = "AB";
    tiny.render_grids();
    EXPECT_EQ(at(tiny.grid, 2, 296), U'X');  // 'B' (row 0 XXXX.), where 'A' (.XXX.) has a space
    EXPECT_EQ(at(tiny.grid, 4, 296), U'X');

    test::clear_trace();
    Scene low(Config::defaults(), 100, 12, 2, 3, {});
    low.input_line = "AB";
    low.render_grids();
    low.render_grids();
    EXPECT_EQ(count_lines("scene.input skipped: rows 12 ground 9 need 13"), 1u);
    low.resize(100, 12, 2, 3);
    low.render_grids();
    EXPECT_EQ(count_lines("scene.input skipped: rows 12 ground 9 need 13"), 2u);
}

TEST(SceneRender, DaysCounterAndHintCorner) {
    Config c = Config::defaults();
    c.hint_corner = HintCorner::BottomLeft;
    Scene s = default_scene(c);
    s.stats_text = "DAY 3";
    s.render_grids();
    EXPECT_EQ(at(s.grid, 1, 348), U'X');  // 'D' row 0 is XXX..
    EXPECT_EQ(colour_at(s.grid, 1, 348), (Rgb{170, 170, 190}));
    EXPECT_EQ(at(s.grid, 1, 354), U'X');  // 'P' of the hint at column 1
}

// ---------------------------------------------------------------------------------------
// Weather in the scene

TEST(SceneWeather, SnowFallsOnDucksThreeThenSeven) {
    Config c = Config::defaults();
    c.weather.mode = WeatherMode::Snow;
    Scene s = default_scene(c);
    s.tick(STEP);
    ASSERT_TRUE(s.snow_freeze);
    EXPECT_EQ(s.snow_freeze->place, 3u);
    EXPECT_FALSE(s.parade.stop);  // the stop is chosen before the step that sets the freeze
    // Particle 0 of seed 1 (x 0.80370, y 0.31365, phase 0.89055) one step in: column
    // 771.553 + a sway of 0.956, row 90.336 + 0.05 × 288 × 0.00833.
    EXPECT_EQ(at(s.grid, 772, 90), U'\'');
    EXPECT_EQ(colour_at(s.grid, 772, 90), (Rgb{235, 240, 245}));
    // The band goes white except its '|' blades.
    EXPECT_EQ(colour_at(s.grid, 2, 288), (Rgb{235, 240, 245}));
    EXPECT_EQ(colour_at(s.grid, 0, 288), (Rgb{90, 200, 90}));
    s.tick(STEP);
    EXPECT_EQ(s.parade.stop, 3u);
    const float phase = s.snow_freeze->phase;
    EXPECT_FLOAT_EQ(phase, 3.0f + 0.05f);  // 3 + one step × 6
    EXPECT_EQ(s.duck_phase(3), phase);
    // The drop: 0 during the first 0.75 s, 1 after.
    EXPECT_EQ(s.duck_box(3).y, 253);
    while (s.weather.elapsed < 0.8) s.tick(STEP);
    EXPECT_EQ(s.duck_box(3).y, 254);
    EXPECT_EQ(s.snow_freeze->phase, phase);
    while (s.weather.elapsed < 1.5) s.tick(STEP);
    // The next fall starts on the same step: duck 7, so no splash in between.
    EXPECT_EQ(s.snow_freeze->place, 7u);
    s.tick(STEP);
    EXPECT_EQ(s.parade.stop, 7u);
    EXPECT_TRUE(effects(s).empty());
}

TEST(SceneWeather, SnowFreezeWinsOverTheClickStopAndEndsWithASplosh) {
    Config c = Config::defaults();
    c.weather.mode = WeatherMode::Auto;
    c.weather.seed = 1;  // the fall of the first snow segment: duck 5 at 34.807 s
    Scene s = default_scene(c);
    s.tick(34.8f);
    s.pending_audio.clear();
    s.poke_duck(2, true);
    s.tick(0.05f);
    ASSERT_TRUE(s.snow_freeze);
    EXPECT_EQ(s.snow_freeze->place, 5u);
    EXPECT_EQ(s.parade.stop, 5u);
    EXPECT_EQ(s.click_stop, 2u);
    // The splosh comes on the first step after the window, once.
    while (s.weather.elapsed < s.weather.fall_end) s.tick(STEP);
    std::vector<SoundEffect> sounds = effects(s);
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), SoundEffect::Splosh), 1);
    EXPECT_FALSE(s.snow_freeze);
    s.tick(1.0f);
    sounds = effects(s);
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), SoundEffect::Splosh), 1);
}

TEST(SceneWeather, LightningPausesTheTrainWithThunder) {
    Config c = Config::defaults();
    c.weather.mode = WeatherMode::Lightning;
    test::clear_trace();
    Scene s = default_scene(c);
    s.tick(STEP);
    EXPECT_TRUE(s.parade.paused);
    EXPECT_EQ(effects(s), (std::vector{SoundEffect::Thunder}));
    EXPECT_EQ(s.parade.head_x, 28.8f - 0.5250000357627869f);  // the pause starts after the step
    // The flash of strike 0: the bolt starts at column 0xD1B54A32D192ED03 mod 960 = 899 and
    // moves by (y mod 3) − 1 every fourth row: 898 on rows 0..7, 899 on rows 8..11.
    EXPECT_EQ(at(s.grid, 898, 0), U'|');
    EXPECT_EQ(colour_at(s.grid, 898, 0), (Rgb{255, 255, 190}));
    EXPECT_EQ(at(s.grid, 898, 7), U'|');
    EXPECT_EQ(at(s.grid, 899, 8), U'|');
    EXPECT_EQ(at(s.grid, 898, 12), U'|');
    // The zenith 45 % toward (255, 250, 220); the band's first row yellow, the next blue.
    EXPECT_EQ((*s.sky_rows)[0], (Rgb{137, 149, 171}));
    EXPECT_EQ(colour_at(s.grid, 2, 288), (Rgb{255, 230, 80}));  // pattern A's '/'
    EXPECT_EQ(colour_at(s.grid, 1, 289), (Rgb{60, 80, 200}));   // pattern B's '/'
    const float head = s.parade.head_x;
    s.tick(1.0f);
    EXPECT_EQ(s.parade.head_x, head);
    EXPECT_EQ(at(s.grid, 898, 0), U' ');  // the flash lasts half a second
    EXPECT_EQ((*s.sky_rows)[0], (Rgb{41, 67, 130}));
    EXPECT_EQ(colour_at(s.grid, 2, 288), (Rgb{90, 200, 90}));
    s.tick(0.6f);  // past 1.5 s
    EXPECT_FALSE(s.parade.paused);
    EXPECT_LT(s.parade.head_x, head);
    s.tick(2.5f);  // into the next strike at 4 s
    EXPECT_TRUE(s.parade.paused);
    const std::vector<SoundEffect> sounds = effects(s);
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), SoundEffect::Thunder), 2);
    EXPECT_EQ(count_lines("scene.parade stopped"), 2u);
    EXPECT_EQ(count_lines("scene.parade moving"), 1u);
}

TEST(SceneWeather, LeavingLightningWhilePausedMovesOnWithoutASound) {
    Config c = Config::defaults();
    c.weather.mode = WeatherMode::Auto;
    test::clear_trace();
    Scene s = default_scene(c);
    s.tick(1.0f);
    EXPECT_TRUE(s.parade.paused);
    s.pending_audio.clear();
    s.tick(2.1f);  // the cycle's lightning ends at 3 s, inside its pause
    EXPECT_FALSE(s.parade.paused);
    EXPECT_EQ(s.weather.effect, WeatherEffect::Rain);
    EXPECT_TRUE(s.pending_audio.empty());
    EXPECT_EQ(count_lines("scene.parade moving"), 1u);
}

TEST(SceneWeather, WindBendsOnlyTheFirstBandRow) {
    Config c = Config::defaults();
    c.weather.mode = WeatherMode::Wind;
    Scene s = default_scene(c);
    s.tick(FRAME);
    EXPECT_EQ(at(s.grid, 16, 288), U'/');  // pattern A's '\' at 16
    EXPECT_EQ(colour_at(s.grid, 16, 288), (Rgb{90, 200, 90}));
    EXPECT_EQ(at(s.grid, 14, 289), U'\\');  // pattern B's '\' at 14 stands
    EXPECT_EQ((*s.sky_rows)[0], (Rgb{41, 67, 130}));  // no tint
}

TEST(SceneWeather, RainDrawsParticlesBandAndTintsTheSky) {
    Config c = Config::defaults();
    c.weather.mode = WeatherMode::Rain;
    Scene s = default_scene(c);
    s.tick(FRAME);
    std::size_t rain = 0;
    for (std::int64_t y = 0; y < 288; ++y) {
        for (std::int64_t x = 0; x < 960; ++x)
            rain += at(s.grid, x, y) == U'/' && colour_at(s.grid, x, y) == Rgb{65, 88, 127};
    }
    EXPECT_GT(rain, 500u);
    // Tinted zenith: 41 + (48 - 41) × 0.35 = 43.45, 67 - 13 × .35 = 62.45, 130 - 58 × .35 = 109.7.
    EXPECT_EQ((*s.sky_rows)[0], (Rgb{43, 62, 110}));
    EXPECT_EQ((*s.sky_rows)[300], (Rgb{17, 15, 16}));
    // Waves in the band's second row where pattern B leaves no space: none; splashes on row 288.
    bool splash = false;
    for (std::int64_t x = 0; x < 960; ++x) splash |= colour_at(s.grid, x, 288) == Rgb{110, 160, 220};
    EXPECT_TRUE(splash);
}

// Drops and flakes never cut a rope: each rope follows its whole walk from under its
// balloon until it meets a duck, a balloon or an earlier rope, a drop or a flake standing
// in front of it here and there.
TEST(SceneWeather, RopesRunBehindRainAndSnowDownToTheirDucks) {
    const Rgb rope{180, 140, 90};
    const std::pair<WeatherMode, Rgb> weathers[] = {{WeatherMode::Rain, Rgb{65, 88, 127}},
                                                    {WeatherMode::Snow, Rgb{235, 240, 245}}};
    for (const auto& [mode, particle] : weathers) {
        SCOPED_TRACE(mode == WeatherMode::Rain ? "rain" : "snow");
        Config c = Config::defaults();
        c.weather.mode = mode;
        Scene s = default_scene(c);
        const float ry = balloon_radii(c.balloons, 2, 3)[1];
        std::size_t in_front = 0;
        for (int frame = 0; frame < 60; ++frame) {
            s.tick(FRAME);
            std::set<std::pair<std::int64_t, std::int64_t>> drawn;  // cells of the ropes before
            for (std::size_t k = 0; k < RING_SLOTS; ++k) {
                SCOPED_TRACE(::testing::Message() << "frame " << frame << ", rope " << k);
                const std::size_t carrier = BALLOON_CARRIERS[k];
                const auto [cx, cy] = s.balloon_position(k, ry);
                const float ax =
                    s.parade.head_x + static_cast<float>(SLOT_OFFSETS[carrier]) + s.parade.lags[carrier];
                const float ay = static_cast<float>(s.grass_row - 2) + s.reactions[carrier].hop_curve();
                for (const testing::WalkPoint& p :
                     testing::line_walk(std::llround(cx), std::llround(cy + ry + 1.0f), std::llround(ax),
                                        std::llround(ay))) {
                    if (p.x < 0 || p.y < 0 || p.x >= 960 || p.y >= 360) continue;
                    if (drawn.count({p.x, p.y})) break;
                    const Rgb colour = colour_at(s.grid, p.x, p.y);
                    if (colour == particle) {
                        ++in_front;
                        continue;
                    }
                    const char32_t ch = at(s.grid, p.x, p.y);
                    ASSERT_NE(ch, U' ') << "the rope is cut at " << p.x << ", " << p.y;
                    if (colour != rope || ch != p.glyph) break;  // a duck or a balloon
                    drawn.insert({p.x, p.y});
                }
            }
        }
        EXPECT_GT(in_front, 10u);  // the frames do put weather on the ropes
    }
}

// ---------------------------------------------------------------------------------------
// Configuration, resize and the note track

TEST(SceneApply, MessageRestartsItsFadeAndRopesRecomputeOnlyWhenTheirBoundsChange) {
    Scene s = default_scene();
    s.tick(1.0f);
    s.rope_lengths[2] = 1.0f;  // marks the lengths
    const Pendulum swinging = s.pendulums[2];
    Config c = Config::defaults();
    c.message.text = "HI";
    s.apply_config(c, {});
    EXPECT_EQ(s.message_clock, 0.0);
    EXPECT_EQ(s.rope_lengths[2], 1.0f);
    EXPECT_EQ(s.pendulums[2], swinging);
    EXPECT_TRUE(s.content_layers[2].first);
    s.tick(1.0f);
    s.apply_config(c, {});  // the same text: the fade goes on
    EXPECT_GT(s.message_clock, 0.9);
    const Pendulum later = s.pendulums[2];
    c.balloons.rope_max = 200;
    s.apply_config(c, {});
    EXPECT_NE(s.rope_lengths[2], 1.0f);
    EXPECT_EQ(s.rope_lengths[2], balloon_rope_length(c.balloons, 2));
    EXPECT_EQ(s.pendulums[2], later);
}

TEST(SceneApply, KeepsTheTrainAndRestartsTheWeather) {
    Config c = Config::defaults();
    c.weather.mode = WeatherMode::Rain;
    Scene s = default_scene(c);
    s.poke_duck(3, true);
    s.tick(0.2f);
    const Parade train = s.parade;
    const double clock = s.anim_clock;
    test::clear_trace();
    c.loop_seconds = 25.0f;
    s.apply_config(c, {});
    EXPECT_EQ(s.parade.head_x, train.head_x);
    EXPECT_EQ(s.parade.lags, train.lags);
    EXPECT_EQ(s.parade.loop_seconds, 25.0f);
    EXPECT_EQ(s.anim_clock, clock);
    EXPECT_EQ(s.click_stop, 3u);
    EXPECT_EQ(s.weather.elapsed, 0.0);
    EXPECT_TRUE(has_line("parade: loop 25.00 s requested, stride-locked to 63 cells/s (a 15.24 s loop)"));
    EXPECT_TRUE(has_line("scene.layers: [sky, grass, weather] weather=rain effect_time=0.00"));
    c.loop_seconds = std::numeric_limits<float>::quiet_NaN();
    s.apply_config(c, {});
    EXPECT_EQ(s.parade.loop_seconds, 25.0f);
}

TEST(SceneResize, TheHeadKeepsItsShareOfTheLoop) {
    Scene s = default_scene();
    s.parade.head_x = 0.0f;
    s.resize(1920, 360, 2, 3);
    EXPECT_NEAR(s.parade.head_x, 1145.0f / 2105.0f * 3065.0f - 1145.0f, 1e-3f);
    EXPECT_NEAR(s.parade.head_x, 522.2f, 0.05f);
    EXPECT_EQ(s.parade.cols, 1920u);
    EXPECT_EQ(s.parade.speed(), 126.0f);
    EXPECT_EQ(s.grid.cols, 1920u);
    EXPECT_EQ(s.hud.cols, 1920u);
    s.resize(1920, 100, 4, 6);
    EXPECT_EQ(s.grass_row, 80);
    EXPECT_EQ(s.night.rows, 80u);
    EXPECT_EQ(s.night.cell_w, 4u);
    EXPECT_NEAR(s.parade.head_x, 1145.0f / 2105.0f * 3065.0f - 1145.0f, 1e-3f);  // same width: unchanged
}

TEST(SceneNight, StarsMoonAndDarkGrassFollowTheConfigurationAndTheSize) {
    Config c = Config::defaults();
    c.sky.time_of_day = 0.0f;  // midnight: night factor 1
    Scene s = default_scene(c);
    EXPECT_EQ(s.grass_colour, (Rgb{23, 50, 23}));
    ASSERT_EQ(s.night.cols, 960u);
    ASSERT_EQ(s.night.rows, 288u);
    EXPECT_EQ(at(s.night, 0, 0), U'*');
    EXPECT_EQ(colour_at(s.night, 0, 0), (Rgb{102, 102, 102}));
    EXPECT_EQ(at(s.night, 120, 0), U'.');
    EXPECT_EQ(at(s.night, 672, 48), U'.');  // the moon's top-left, ".oOo."
    EXPECT_EQ(at(s.night, 674, 48), U'O');
    EXPECT_EQ(colour_at(s.night, 674, 48), (Rgb{235, 235, 220}));
    s.tick(FRAME);
    EXPECT_EQ(at(s.grid, 0, 288), U'|');
    EXPECT_EQ(colour_at(s.grid, 0, 288), (Rgb{23, 50, 23}));
    EXPECT_EQ(colour_at(s.grid, 0, 291), (Rgb{12, 25, 12}));  // the dots: half of 23, 50, 23

    // Half the size: 480 × 144 night rows, the moon at column 336, row 24.
    s.resize(480, 180, 2, 3);
    ASSERT_EQ(s.night.cols, 480u);
    ASSERT_EQ(s.night.rows, 144u);
    EXPECT_EQ(at(s.night, 338, 24), U'O');

    // Daylight blanks it and brings the grass back.
    c.sky.time_of_day = 0.35f;
    s.apply_config(c, {});
    EXPECT_EQ(s.night, Grid(480, 144, 2, 3));
    EXPECT_EQ(s.grass_colour, (Rgb{90, 200, 90}));
}

TEST(SceneTrack, StripLengthAndCrossingWindow) {
    Config c = Config::defaults();
    c.audio.strip_steps = 0;
    test::clear_trace();
    EXPECT_EQ(default_scene(c).sequencer.strip, 1u);
    c.audio.strip_steps = 300;
    test::clear_trace();
    default_scene(c);
    EXPECT_TRUE(has_line("scene.strip: 300 steps configured, the crossing window is 263 on this monitor"));
    test::clear_trace();
    default_scene();  // 263: no line
    for (const std::string& l : test::trace_lines()) EXPECT_EQ(l.find("scene.strip"), std::string::npos) << l;
}

struct FakeStore {
    std::map<std::string, NoteMap> tracks;
    std::map<std::pair<AssetKind, std::string>, DrawnAsset> assets;
    std::vector<std::filesystem::path> folders_seen;

    SceneArtSource source() {
        SceneArtSource s;
        s.load_track = [this](const std::filesystem::path& folder,
                              std::string_view name) -> std::expected<NoteMap, std::string> {
            folders_seen.push_back(folder);
            if (auto it = tracks.find(std::string(name)); it != tracks.end()) return it->second;
            return std::unexpected(format("no track named {}", name));
        };
        s.load_drawn = [this](const std::filesystem::path& folder, AssetKind kind,
                              std::string_view name) -> std::expected<DrawnAsset, DrawnError> {
            folders_seen.push_back(folder);
            if (auto it = assets.find({kind, std::string(name)}); it != assets.end()) return it->second;
            return std::unexpected(DrawnError{DrawnError::NotFound{std::string(name)}});
        };
        return s;
    }
};

AssetFolders folders_with_tracks() {
    AssetFolders f;
    f.kinds =
        std::array<std::filesystem::path, 4>{"/art/sprites", "/art/balloons", "/art/grass", "/art/deco"};
    f.tracks = "/art/tracks";
    return f;
}

TEST(SceneTrack, LoadsPlaysAndExplainsTracks) {
    FakeStore store;
    store.tracks["tune"] = NoteMap{{0, {60, 3, 100}}, {1, {62, 1, 90}}, {265, {64, 2, 80}}};
    Config c = Config::defaults();
    c.audio.track = "tune";
    test::clear_trace();
    Scene s(c, 960, 360, 2, 3, folders_with_tracks(), store.source());
    EXPECT_TRUE(has_line("scene.track: tune loaded, 3 note(s) on a 263-step strip"));
    EXPECT_EQ(store.folders_seen.back(), "/art/tracks");
    // Step 265 re-keys onto 2.
    EXPECT_EQ(s.sequencer.notes.count(2), 1u);
    // The first step is step 0: the note on 0 plays at once, with 3 sixths of a second.
    s.tick(STEP);
    ASSERT_EQ(s.pending_audio.size(), 1u);
    EXPECT_EQ(s.pending_audio[0], AudioEvent::note(60, 100, 3 * 0.16666667f));
    // Step 1 comes at anim_clock 1/6 s: the 20th step.
    for (int i = 0; i < 18; ++i) s.tick(STEP);
    EXPECT_EQ(steps_run(s), 19u);
    EXPECT_EQ(s.pending_audio.size(), 1u);
    s.tick(STEP);
    ASSERT_EQ(s.pending_audio.size(), 2u);
    EXPECT_EQ(s.pending_audio[1], AudioEvent::note(62, 90, 0.16666667f));

    // A missing track keeps the notes; no folder says so.
    test::clear_trace();
    c.audio.track = "gone";
    s.apply_config(c, folders_with_tracks());
    EXPECT_TRUE(has_line("scene: the track gone is ignored: no track named gone"));
    EXPECT_EQ(s.sequencer.notes.size(), 3u);
    AssetFolders no_tracks = folders_with_tracks();
    no_tracks.tracks.reset();
    s.apply_config(c, no_tracks);
    EXPECT_TRUE(has_line("scene: the track gone is ignored: no track folder"));
    EXPECT_EQ(s.sequencer.notes.size(), 3u);
    // No track configured: the notes go.
    c.audio.track.reset();
    s.apply_config(c, no_tracks);
    EXPECT_TRUE(s.sequencer.notes.empty());
}

TEST(SceneTrack, ANewStripMarksTheCurrentStepAsSeen) {
    FakeStore store;
    store.tracks["tune"] = NoteMap{{0, {60, 1, 100}}, {5, {65, 1, 100}}};
    Config c = Config::defaults();
    c.audio.track = "tune";
    Scene s(c, 960, 360, 2, 3, folders_with_tracks(), store.source());
    s.tick(1.0f);  // anim_clock 0.99..: step 5 played
    s.pending_audio.clear();
    c.audio.strip_steps = 4;
    s.apply_config(c, folders_with_tracks());
    EXPECT_EQ(s.sequencer.strip, 4u);
    EXPECT_TRUE(s.sequencer.started);
    EXPECT_EQ(s.sequencer.last_step, 5u);
    // Re-keyed onto the 4-step strip: 0 -> 0, 5 -> 1.
    EXPECT_EQ(s.sequencer.notes.size(), 2u);
    EXPECT_EQ(s.sequencer.notes.at(1).pitch, 65);
}

TEST(SceneLayers, TraceLine) {
    Config c = Config::defaults();
    c.sky.enabled = false;
    c.message.text = "X";
    Scene s = default_scene(c);
    test::clear_trace();
    s.trace_layers();
    EXPECT_TRUE(has_line("scene.layers: [grass, message] weather=clear effect_time=0.00"));
    EXPECT_EQ(name(ContentLayer::Weather), "weather");
}

}  // namespace
}  // namespace zembrio
