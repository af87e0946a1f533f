#include "core/balloon_ring.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/scene.hpp"

namespace zembrio {
namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

char32_t at(const Grid& g, std::int64_t x, std::int64_t y) {
    return g.chars[static_cast<std::size_t>(y) * g.cols + static_cast<std::size_t>(x)];
}

TEST(Pendulum, FirstStepOfTheDrivenPendulum) {
    Pendulum p = Pendulum::at_rest(0);
    EXPECT_EQ(p.angle, 0.15f);
    p.step(BalloonsConfig{}, 105.0f);
    // (−9.8 / 105 × 0.15 + sin(2π × 1/120 / 1.6) × 0.9) / 120: the drive outweighs the pull.
    EXPECT_FLOAT_EQ(p.velocity, 0.0001287264603888616f);
    EXPECT_FLOAT_EQ(p.angle, 0.15000107884407043f);
    EXPECT_EQ(p.accumulator, 0.0f);
    EXPECT_EQ(p.clock, STEP_WIDE);
}

TEST(Pendulum, UnusableSettingsSwingLikeTheDefaults) {
    BalloonsConfig bad;
    bad.pendulum_g = 0.0f;
    bad.pendulum_period = -1.0f;
    bad.pendulum_drive = INF;
    bad.pendulum_damp = NaN;
    Pendulum a = Pendulum::at_rest(2);
    Pendulum b = Pendulum::at_rest(2);
    for (int i = 0; i < 200; ++i) {
        a.step(bad, 138.0f);
        b.step(BalloonsConfig{}, 138.0f);
    }
    EXPECT_EQ(a, b);
    // An unusable rope length is 7 rows.
    Pendulum c = Pendulum::at_rest(1);
    Pendulum d = Pendulum::at_rest(1);
    c.step(BalloonsConfig{}, -3.0f);
    d.step(BalloonsConfig{}, 7.0f);
    EXPECT_EQ(c, d);
}

TEST(Pendulum, NegativeDriveIsUsedAndZeroDampSwingsFreely) {
    BalloonsConfig neg;
    neg.pendulum_drive = -0.9f;
    Pendulum a = Pendulum::at_rest(0);
    Pendulum b = Pendulum::at_rest(0);
    a.step(neg, 105.0f);
    b.step(BalloonsConfig{}, 105.0f);
    EXPECT_LT(a.velocity, 0.0f);
    EXPECT_GT(b.velocity, 0.0f);
    // No damping, no drive: the energy of the swing stays (the angle keeps its amplitude).
    BalloonsConfig free;
    free.pendulum_damp = -0.0f;  // counts as 0
    free.pendulum_drive = 0.0f;
    Pendulum p = Pendulum::at_rest(0);
    float peak = 0.0f;
    for (int i = 0; i < 120 * 60; ++i) {
        p.step(free, 105.0f);
        if (i > 120 * 50) peak = std::max(peak, std::fabs(p.angle));
    }
    EXPECT_NEAR(peak, 0.15f, 0.002f);
}

TEST(Pendulum, ABrokenStateResetsToRest) {
    Pendulum p = Pendulum::at_rest(0);
    p.angle = INF;
    p.velocity = NaN;
    p.step(BalloonsConfig{}, 105.0f);
    EXPECT_TRUE(std::isfinite(p.angle));
    EXPECT_TRUE(std::isfinite(p.velocity));
}

Sprite filled(std::uint64_t cols, std::uint64_t rows, char32_t ch, Rgb colour) {
    Sprite s = Sprite::blank(cols, rows);
    std::fill(s.chars.begin(), s.chars.end(), ch);
    std::fill(s.colors.begin(), s.colors.end(), colour);
    return s;
}

TEST(SceneRing, BalloonsTakeTurnsInTheRing) {
    Config c = Config::defaults();
    c.balloons.max = 3;
    Scene s(c, 960, 360, 2, 3, {});
    EXPECT_EQ(s.add_balloon(filled(1, 1, U'A', {})), 0u);
    EXPECT_EQ(s.add_balloon(filled(1, 1, U'B', {})), 1u);
    EXPECT_EQ(s.add_balloon(filled(1, 1, U'C', {})), 2u);
    EXPECT_EQ(s.ring_filled, 3u);
    EXPECT_EQ(s.add_balloon(filled(1, 1, U'D', {})), 0u);
    EXPECT_EQ(s.ring_filled, 3u);
    EXPECT_EQ(s.ring[0]->chars[0], U'D');
    std::size_t squeaks = 0;
    for (const AudioEvent& e : s.pending_audio) squeaks += e.sound_effect() == SoundEffect::Squeak;
    EXPECT_EQ(squeaks, 4u);
}

TEST(SceneRing, ArtFillsTheDiscAndAnAssignmentHidesTheRingBalloon) {
    Scene s(Config::defaults(), 960, 360, 2, 3, {});
    s.parade.head_x = 300.0f;                      // slot 0 hangs at x = 300 + sin(angle) × r
    s.add_balloon(filled(1, 1, U'#', {1, 2, 3}));  // draws at once
    const auto [cx, cy] = s.balloon_position(0, 36.0f);
    const std::int64_t x = std::llround(cx);
    const std::int64_t y = std::llround(cy);
    // A 1 × 1 sprite fills the whole disc with its one character.
    for (const auto& o : balloon::disc_offsets(54.0f, 36.0f)) {
        const std::int64_t gx = x + o.dx;
        const std::int64_t gy = y + o.dy;
        if (gx < 0 || gy < 0 || gx >= 960 || gy >= 360) continue;
        ASSERT_EQ(at(s.grid, gx, gy), U'#') << o.dx << "," << o.dy;
    }
    // An assigned balloon for slot 0 takes precedence over the ring.
    s.balloon_art[0] = filled(2, 2, U'@', {});
    s.balloon_art[0]->chars[0] = U' ';  // top-left quarter transparent
    s.render_grids();
    EXPECT_EQ(at(s.grid, x + 10, y + 10), U'@');
    EXPECT_EQ(at(s.grid, x - 10, y - 10), U' ');
    // Slots beyond a ring of 3 keep the built-in balloon.
    EXPECT_EQ(s.ring.size(), 5u);
}

TEST(SceneRing, ARingShorterThanFiveLeavesTheOtherSlotsBuiltIn) {
    Config c = Config::defaults();
    c.balloons.max = 3;
    Scene s(c, 960, 360, 2, 3, {});
    s.parade.head_x = -700.0f;  // slot 4 (place 8 at 890) near x = 190
    s.render_grids();
    const auto [cx, cy] = s.balloon_position(4, 36.0f);
    EXPECT_EQ(at(s.grid, std::llround(cx), std::llround(cy) - 36), U'.');
}

TEST(SceneRing, BalloonsHangFromTheirCarriersAndNeverLeaveTheTop) {
    Scene s(Config::defaults(), 960, 360, 2, 3, {});
    s.pendulums[1].angle = 0.0f;
    const auto [x, y] = s.balloon_position(1, 36.0f);
    EXPECT_EQ(x, s.parade.head_x + 350.0f);
    EXPECT_EQ(y, 286.0f - (73.0f + 36.0f));
    // A hop lifts the anchor along the unrounded curve.
    s.poke_duck(2, false);
    s.reactions[2].t = 0.2f;
    EXPECT_FLOAT_EQ(s.balloon_position(1, 36.0f)[1], 286.0f - 6.0f - 109.0f);
    // Very long ropes clamp the balloon to ry + 1.
    s.rope_lengths[1] = 1e9f;
    EXPECT_EQ(s.balloon_position(1, 36.0f)[1], 37.0f);
    // A rope that is not a number hangs the balloon at the anchor (r = 0), here lifted by the hop.
    s.rope_lengths[1] = NaN;
    EXPECT_FLOAT_EQ(s.balloon_position(1, 36.0f)[1], 280.0f);
}

TEST(SceneRing, ARopeStopsAtTheFirstCellThatHoldsArt) {
    Scene s(Config::defaults(), 960, 360, 2, 3, {});
    s.parade.head_x = 100.0f;
    for (auto& p : s.pendulums) p.angle = 0.0f;
    s.render_grids();
    // Slot 1 hangs straight above place 2's anchor (x 450): the rope runs from the row
    // below the balloon down to the first inked duck cell.
    const std::int64_t x = 450;
    const std::int64_t top = 286 - 109 + 36 + 1;
    for (std::int64_t y = top; y < 253; ++y) ASSERT_EQ(at(s.grid, x, y), U'|') << y;
    // No rope glyph lies below the first inked duck cell.
    bool inked = false;
    for (std::int64_t y = 253; y < 288; ++y) {
        if (at(s.grid, x, y) == U'X') inked = true;
        if (inked) {
            ASSERT_NE(at(s.grid, x, y), U'|') << y;
        }
    }
}

TEST(SceneRing, RopesOfAnyLengthThatReadsDrawAtOnce) {
    // rope_max and the radius read as any 32-bit value; the frame must still come at once.
    Config c = Config::defaults();
    c.balloons.rope_min_small = 1;
    c.balloons.rope_min_big = 1;
    c.balloons.rope_max = std::numeric_limits<std::uint32_t>::max();
    c.balloons.balloon_radius_rows = std::numeric_limits<std::uint32_t>::max();
    Scene s(c, 960, 360, 2, 3, {});
    for (auto& p : s.pendulums) p.angle = 0.7f;
    s.tick(1.0f / 30.0f);
    EXPECT_TRUE(s.disc_cache.empty());  // too large to cache
    // A disc of radius 4e9 covers every cell it can reach on the grid.
    std::size_t inked = 0;
    for (char32_t ch : s.grid.chars) inked += ch != U' ';
    EXPECT_GT(inked, 1000u);
}

TEST(SceneRing, TheWalkedDiscMatchesTheCachedOne) {
    // A disc walked on the grid is, cell for cell, the cached disc clipped to the grid.
    Config c = Config::defaults();
    c.balloons.balloon_radius_rows = 128;
    Scene cached(c, 300, 200, 1, 24, {});  // rx 3072: a box of 6145 × 257 cells, over the cache limit
    Scene small(c, 300, 200, 2, 3, {});    // rx 192: cached
    cached.tick(0.1f);
    small.tick(0.1f);
    EXPECT_TRUE(cached.disc_cache.empty());
    EXPECT_FALSE(small.disc_cache.empty());
    // Compare against the disc offsets directly.
    const auto [rx, ry] = balloon_radii(c.balloons, 1, 24);
    Grid expected(300, 200, 1, 24);
    const auto offsets = balloon::disc_offsets(rx, ry);
    for (std::size_t k = 0; k < 5; ++k) {
        const auto [cx, cy] = cached.balloon_position(k, ry);
        const std::int64_t x0 = std::llround(cx), y0 = std::llround(cy);
        for (const auto& o : offsets) {
            const std::int64_t x = x0 + o.dx, y = y0 + o.dy;
            if (x < 0 || y < 0 || x >= 300 || y >= 200) continue;
            char32_t ch = U' ';
            if (o.d >= 0.86f) {
                ch = U'.';
            } else if (o.d >= 0.62f && o.dx < 0 && o.dy < 0) {
                ch = U'o';
            } else if (static_cast<float>(o.dy) > ry / 3.0f && (o.dx + o.dy) % 2 == 0) {
                ch = U'.';
            } else {
                continue;
            }
            expected.chars[static_cast<std::size_t>(y * 300 + x)] = ch;
        }
    }
    // Every cell the balloons draw is in the frame (drawn in order above, so later balloons
    // cover earlier ones); the texts at the bottom are drawn after them.
    for (std::int64_t y = 0; y < 190; ++y) {
        for (std::int64_t x = 0; x < 300; ++x) {
            const char32_t want = expected.chars[static_cast<std::size_t>(y * 300 + x)];
            if (want != U' ') {
                ASSERT_EQ(at(cached.grid, x, y), want) << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace zembrio
