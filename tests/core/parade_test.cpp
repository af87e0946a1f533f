#include "core/parade.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/core/trace_capture.hpp"

namespace zembrio {
namespace {

constexpr float STEP_F = 1.0f / 120.0f;

TEST(ParadeSpeed, LocksToWholeStrides) {
    struct Case {
        std::uint64_t cols;
        float loop;
        float speed;
    };
    for (const Case c : {Case{960, 20.0f, 63.0f}, Case{1920, 20.0f, 126.0f}, Case{8, 20.0f, 63.0f},
                         Case{8192, 0.1f, 81900.0f}, Case{960, 600.0f, 63.0f}}) {
        EXPECT_EQ(Parade::create(c.cols, c.loop).speed(), c.speed) << c.cols << " " << c.loop;
    }
}

TEST(ParadeCreate, StartsAtThreePercentWithAUsableLoop) {
    const Parade p = Parade::create(960, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(p.loop_seconds, 20.0f);
    EXPECT_EQ(p.head_x, 28.8f);
    EXPECT_EQ(Parade::create(0, -1.0f).cols, 1u);
    EXPECT_EQ(Parade::create(0, -1.0f).head_x, 0.03f);
}

TEST(ParadeLoop, TracesTheLockedSpeedOnlyForANewUsableValue) {
    test::clear_trace();
    Parade p = Parade::create(960, 20.0f);
    p.set_loop_seconds(20.0f);
    p.set_loop_seconds(std::numeric_limits<float>::infinity());
    p.set_loop_seconds(0.0f);
    p.set_loop_seconds(-3.0f);
    EXPECT_EQ(p.loop_seconds, 20.0f);
    EXPECT_TRUE(test::trace_lines().empty());
    p.set_loop_seconds(25.0f);
    EXPECT_EQ(p.loop_seconds, 25.0f);
    ASSERT_EQ(test::trace_lines().size(), 1u);
    EXPECT_EQ(test::trace_lines()[0],
              "parade: loop 25.00 s requested, stride-locked to 63 cells/s (a 15.24 s loop)");
}

TEST(ParadeAdvance, AStepMarchesHalfACellAndIgnoresUnusableSteps) {
    Parade p = Parade::create(960, 20.0f);
    const Parade before = p;
    for (float dt :
         {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        p.advance(dt);
    }
    EXPECT_EQ(p.head_x, before.head_x);
    EXPECT_EQ(p.total_seconds, 0.0);
    p.advance(STEP_F);
    EXPECT_EQ(p.head_x, 28.8f - 0.5250000357627869f);
    EXPECT_EQ(p.lags, before.lags);
    EXPECT_EQ(p.total_seconds, static_cast<double>(STEP_F));
    EXPECT_EQ(p.moving_seconds, static_cast<double>(STEP_F));
}

TEST(ParadeAdvance, APausedTrainCountsTimeButDoesNotMove) {
    Parade p = Parade::create(960, 20.0f);
    p.paused = true;
    p.stop = 3;
    p.advance(STEP_F);
    EXPECT_EQ(p.head_x, 28.8f);
    EXPECT_EQ(p.lags[3], 0.0f);
    EXPECT_EQ(p.total_seconds, static_cast<double>(STEP_F));
    EXPECT_EQ(p.moving_seconds, 0.0);
}

TEST(ParadeAdvance, AStoppedPlaceHoldsItsGroundAndThoseBehindQueueUp) {
    Parade p = Parade::create(960, 20.0f);
    p.stop = 3;
    for (int i = 0; i < 47; ++i) p.advance(STEP_F);
    // 47 steps of 0.525 cells, summed in single precision.
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(p.lags[k], 0.0f) << k;
    for (std::size_t k = 3; k < TRAIN_PLACES; ++k) EXPECT_EQ(p.lags[k], 24.674989700317383f) << k;
    // The stopped place stands: its anchor does not move.
    const std::int64_t anchor3 = duck_anchor(p, 3);
    p.advance(STEP_F);
    EXPECT_EQ(duck_anchor(p, 3), anchor3);
    // Released, the lags shrink by 1.05 cells a step down to 0, the order kept.
    p.stop.reset();
    const float before = p.lags[3];
    p.advance(STEP_F);
    EXPECT_EQ(p.lags[3], before - 2.0f * 0.5250000357627869f);
    EXPECT_EQ(p.lags[2], 0.0f);
    for (int i = 0; i < 30; ++i) p.advance(STEP_F);
    for (float lag : p.lags) EXPECT_EQ(lag, 0.0f);
}

TEST(ParadeAdvance, AStopBehindALaggingPlaceStartsFromItsLag) {
    Parade p = Parade::create(960, 20.0f);
    p.lags = {0, 0, 5, 5, 5, 5, 5, 5, 5, 5, 5};
    p.stop = 4;
    p.advance(STEP_F);
    EXPECT_EQ(p.lags[2], 5.0f);
    EXPECT_EQ(p.lags[3], 5.0f);
    EXPECT_EQ(p.lags[4], 5.0f + 0.5250000357627869f);
    EXPECT_EQ(p.lags[10], 5.0f + 0.5250000357627869f);
}

TEST(ParadeWrap, TheHeadReentersOnTheRightOnlyOnceTheWholeTrainHasLeft) {
    Parade p = Parade::create(960, 20.0f);
    p.head_x = -1144.9749755859375f;  // one step leaves it at -1145.5
    p.advance(STEP_F);
    EXPECT_EQ(p.head_x, 959.5f);
    // With a lag at the back the train is longer.
    p.head_x = -1144.9749755859375f;
    p.lags = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10};
    p.stop = 10;  // keeps the lags from shrinking
    p.advance(STEP_F);
    EXPECT_EQ(p.head_x, -1145.5f);
}

TEST(ParadeWrap, AnyLoopTimeThatReadsEndsTheStepWithTheHeadOnTheLoop) {
    // Not usable after repair, but they read: the step must end at once with the head on
    // the loop, not spin adding one loop length at a time.
    for (float loop : {1e-6f, 1e-30f, std::numeric_limits<float>::denorm_min()}) {
        Parade p = Parade::create(960, loop);
        for (int i = 0; i < 5; ++i) {
            p.advance(STEP_F);
            EXPECT_TRUE(std::isfinite(p.head_x)) << loop;
            EXPECT_GE(p.head_x, -1145.0f) << loop;
            EXPECT_LE(p.head_x, 960.0f) << loop;
        }
    }
    // A wrap of several loop lengths lands where repeated wrapping would.
    Parade p = Parade::create(100, 20.0f);
    p.head_x = -4990.0f;  // after the step -4990.525: four loops of 1245 cells short of -1145
    p.advance(STEP_F);
    EXPECT_NEAR(p.head_x, -4990.525f + 4.0f * 1245.0f, 1e-3f);
}

TEST(DuckReactionMeasures, HopSquashAndFlashFollowTheProgress) {
    DuckReaction hop{0.2f, 0.0f, ReactionKind::Hop};
    EXPECT_EQ(hop.hop_offset(), -6);
    EXPECT_EQ(hop.squash(), 0.0f);
    EXPECT_FLOAT_EQ(hop.flash(), 0.5f);
    // f = 0.95: u = 0.75, the full squash.
    DuckReaction late{0.38f, 0.0f, ReactionKind::Stop};
    EXPECT_NEAR(late.squash(), 1.0f, 1e-5f);
    EXPECT_EQ(late.hop_offset(), 0);  // only a hop lifts
    // At 0.3999 the reaction has ended: nothing at all.
    DuckReaction ended{0.3999f, 0.0f, ReactionKind::Hop};
    EXPECT_FALSE(ended.running());
    EXPECT_EQ(ended.squash(), 0.0f);
    EXPECT_EQ(ended.flash(), 0.0f);
    EXPECT_EQ(ended.hop_curve(), 0.0f);
    DuckReaction idle{0.1f, 0.0f, ReactionKind::Idle};
    EXPECT_EQ(idle.flash(), 0.0f);
    // f = 0.875: u = 0.375, v = 0.5, s = (3 - 1) * 0.25.
    DuckReaction mid{0.35f, 0.0f, ReactionKind::Hop};
    EXPECT_NEAR(mid.squash(), 0.5f, 1e-5f);
}

TEST(DuckArt, FramesHaveTheirSizeAndDifferOnlyInTheLegs) {
    for (const bool big : {true, false}) {
        const auto& frames = big ? big_duck_frames() : small_duck_frames();
        const std::size_t w = big ? BIG_DUCK_W : SMALL_DUCK_W;
        const std::size_t h = big ? BIG_DUCK_H : SMALL_DUCK_H;
        const std::size_t body = big ? 60 : 30;
        for (const auto& frame : frames) {
            ASSERT_EQ(frame.size(), h);
            for (std::size_t r = 0; r < h; ++r) {
                ASSERT_EQ(frame[r].size(), w);
                EXPECT_EQ(frame[r].find_first_not_of(" X"), std::string::npos);
                if (r < body) {
                    EXPECT_EQ(frame[r], frames[0][r]) << r;
                }
            }
        }
        for (std::size_t f = 1; f < 4; ++f) EXPECT_NE(frames[f], frames[0]) << f;
    }
    const auto& big = big_duck_frames();
    EXPECT_EQ(big[0][15], " " + std::string(23, 'X') + std::string(126, ' '));
    EXPECT_EQ(big[0][0], std::string(150, ' '));
    EXPECT_EQ(big[0][23].substr(0, 28), std::string(27, 'X') + " ");
    EXPECT_EQ(big[2][66].substr(58, 6), " XXXX ");
    EXPECT_EQ(big[3][69].substr(60, 6), " XXXX ");
    const auto& small = small_duck_frames();
    EXPECT_EQ(small[0][8].substr(72), " XX");
    EXPECT_EQ(small[1][34].substr(26, 6), " XXXX ");
    EXPECT_EQ(small[2][31].substr(26, 6), " XXXX ");
}

TEST(DuckArt, FrameOfAPhase) {
    EXPECT_EQ(builtin_duck_frame(-0.5f), 3u);
    EXPECT_EQ(builtin_duck_frame(7.9f), 3u);
    EXPECT_EQ(builtin_duck_frame(8.0f), 0u);
    EXPECT_EQ(builtin_duck_frame(std::numeric_limits<float>::quiet_NaN()), 0u);
    EXPECT_EQ(builtin_duck_frame(1e30f), 3u);
    EXPECT_EQ(builtin_duck_frame(-1e30f), 0u);  // saturates to the most negative integer
}

TEST(DuckArt, DrawingClipsAndSquashesTowardsTheFeet) {
    Grid grid(80, 40, 2, 3);
    draw_builtin_duck(grid, false, 0, -10, 2, {1, 2, 3}, 0.0f);
    const auto& frame = small_duck_frames()[0];
    for (std::size_t r = 0; r < 35; ++r) {
        for (std::size_t c = 0; c < 80; ++c) {
            const std::int64_t src = static_cast<std::int64_t>(c) + 10;
            const bool ink = src < 75 && frame[r][static_cast<std::size_t>(src)] == 'X';
            ASSERT_EQ(grid.chars[(r + 2) * 80 + c], ink ? U'X' : U' ') << r << "," << c;
            if (ink) {
                ASSERT_EQ(grid.colors[(r + 2) * 80 + c], (Rgb{1, 2, 3}));
            }
        }
    }
    // At full squash the top row (row 1 of the art holds ink) sinks by round(33 / 4) = 8.
    Grid squashed(80, 40, 2, 3);
    draw_builtin_duck(squashed, false, 0, 0, 0, {1, 2, 3}, 1.0f);
    for (std::size_t c = 19; c <= 25; ++c) EXPECT_EQ(squashed.chars[(1 + 8) * 80 + c], U'X') << c;
    // The feet stay on row 34.
    for (std::size_t c = 29; c <= 32; ++c) EXPECT_EQ(squashed.chars[34 * 80 + c], U'X');
    // Far off the grid nothing happens, even at the limits of the integers.
    Grid far(80, 40, 2, 3);
    draw_builtin_duck(far, true, 0, std::numeric_limits<std::int64_t>::min(), 0, {}, 0.0f);
    draw_builtin_duck(far, true, 0, 0, std::numeric_limits<std::int64_t>::max(), {}, 0.5f);
    draw_builtin_duck(far, true, 0, std::numeric_limits<std::int64_t>::max(), 0, {}, 0.0f);
    draw_builtin_duck(far, true, 0, 0, std::numeric_limits<std::int64_t>::min(), {}, 0.0f);
    EXPECT_EQ(far, Grid(80, 40, 2, 3));
}

TEST(DuckArt, FlashFadesFromWhite) {
    EXPECT_EQ(flash_colour({255, 220, 80}, 1.0f), (Rgb{255, 255, 255}));
    EXPECT_EQ(flash_colour({255, 220, 80}, 0.0f), (Rgb{255, 220, 80}));
    EXPECT_EQ(flash_colour({255, 220, 80}, 0.5f), (Rgb{255, 238, 168}));  // 237.5, 167.5 round up
}

}  // namespace
}  // namespace zembrio
