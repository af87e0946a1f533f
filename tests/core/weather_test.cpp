#include "core/weather.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zembrio {
namespace {

constexpr float STEP_F = 1.0f / 120.0f;
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

Weather make(WeatherMode mode, std::uint64_t seed = 1, float intensity = 1.0f) {
    return Weather(WeatherConfig{mode, intensity, seed});
}

TEST(WeatherNew, IntensityIsClampedAndNaNGivesOne) {
    EXPECT_EQ(make(WeatherMode::Rain, 1, NaN).intensity, 1.0f);
    EXPECT_EQ(make(WeatherMode::Rain, 1, INF).intensity, 1.0f);
    EXPECT_EQ(make(WeatherMode::Rain, 1, 3.5f).intensity, 2.0f);
    EXPECT_EQ(make(WeatherMode::Rain, 1, -1.0f).intensity, 0.0f);
}

TEST(WeatherNew, ParticlesComeFromTheSeed) {
    const Weather w = make(WeatherMode::Rain, 1);
    ASSERT_EQ(w.particles.size(), WEATHER_PARTICLES);
    EXPECT_EQ(w.particles[0].glyph, U'\'');
    EXPECT_NEAR(w.particles[0].x, 0.80370f, 1e-5f);
    EXPECT_NEAR(w.particles[0].y, 0.31365f, 1e-5f);
    EXPECT_NEAR(w.particles[0].phase, 0.89055f, 1e-5f);
    EXPECT_EQ(w.particles[1].glyph, U'.');
    EXPECT_EQ(w.particles[2].glyph, U'.');
    EXPECT_EQ(w.particles[3].glyph, U'\'');
    EXPECT_NE(make(WeatherMode::Rain, 2).particles, w.particles);
    EXPECT_EQ(make(WeatherMode::Snow, 1).particles, w.particles);  // the mode does not enter
}

TEST(WeatherNew, InitialEffectByMode) {
    EXPECT_EQ(make(WeatherMode::Off).effect, WeatherEffect::Clear);
    EXPECT_EQ(make(WeatherMode::Auto).effect, WeatherEffect::Lightning);
    EXPECT_EQ(make(WeatherMode::Rain).effect, WeatherEffect::Rain);
    EXPECT_EQ(make(WeatherMode::Snow).effect, WeatherEffect::Snow);
    EXPECT_EQ(make(WeatherMode::Wind).effect, WeatherEffect::Wind);
    EXPECT_EQ(make(WeatherMode::Lightning).effect, WeatherEffect::Lightning);
    EXPECT_FALSE(make(WeatherMode::Rain).fall_duck.has_value());
}

TEST(WeatherSnow, FallsFollowEachOtherEveryOneAndAHalfSeconds) {
    struct Case {
        std::uint64_t seed;
        std::uint64_t first;
        std::uint64_t second;
    };
    for (const Case c : {Case{1, 3, 7}, Case{0, 3, 10}}) {
        Weather w = make(WeatherMode::Snow, c.seed);
        EXPECT_EQ(w.fall_duck, c.first);
        EXPECT_EQ(w.fall_start, 0.0);
        EXPECT_EQ(w.fall_end, 1.5);
        EXPECT_TRUE(w.snow_fall_active());
        while (w.elapsed < 1.5) {
            w.advance(STEP_F);
            if (w.elapsed < 1.5) {
                ASSERT_EQ(w.fall_duck, c.first);
            }
        }
        EXPECT_EQ(w.fall_duck, c.second) << c.seed;
        EXPECT_EQ(w.fall_start, w.elapsed);
        EXPECT_EQ(w.fall_end, w.elapsed + 1.5);
    }
}

TEST(WeatherAuto, TheCycleScheduleAndItsSnowFall) {
    struct Case {
        std::uint64_t seed;
        std::uint64_t duck;
        double start;
    };
    for (const Case c : {Case{1, 5, 34.807}, Case{0, 4, 29.632}}) {
        Weather w = make(WeatherMode::Auto, c.seed);
        while (w.effect != WeatherEffect::Snow) w.advance(STEP_F);
        EXPECT_EQ(w.fall_duck, c.duck);
        EXPECT_NEAR(w.fall_start, c.start, 0.0005);
        EXPECT_EQ(w.fall_end, w.fall_start + 1.5);
        // One fall per segment: the rest of the segment schedules nothing new.
        const double start = w.fall_start;
        while (w.effect == WeatherEffect::Snow) w.advance(STEP_F);
        EXPECT_EQ(w.fall_start, start);
        EXPECT_NEAR(w.elapsed, 44.0, 0.01);
    }
}

TEST(WeatherAuto, SegmentBoundaries) {
    struct Case {
        float t;
        WeatherEffect effect;
        double effect_time;
    };
    for (const Case c : {Case{3.0f, WeatherEffect::Rain, 0.0}, Case{59.99f, WeatherEffect::Clear, 11.99},
                         Case{60.0f, WeatherEffect::Lightning, 0.0},
                         Case{1.0f, WeatherEffect::Lightning, 1.0}, Case{24.0f, WeatherEffect::Clear, 0.0},
                         Case{45.0f, WeatherEffect::Wind, 1.0}, Case{100.0f, WeatherEffect::Snow, 13.0}}) {
        Weather w = make(WeatherMode::Auto);
        w.advance(c.t);
        EXPECT_EQ(w.effect, c.effect) << c.t;
        EXPECT_NEAR(w.effect_time, c.effect_time, 1e-5) << c.t;
    }
}

TEST(WeatherAdvance, NonFiniteStepsChangeNothing) {
    for (WeatherMode mode : {WeatherMode::Auto, WeatherMode::Snow}) {
        Weather w = make(mode);
        w.advance(0.5f);
        const Weather before = w;
        w.advance(NaN);
        w.advance(INF);
        w.advance(-INF);
        EXPECT_EQ(w, before);
    }
}

TEST(WeatherLightning, FlashAndBoltFirstHalfSecondOfEveryStrike) {
    Weather w = make(WeatherMode::Lightning);
    struct Case {
        float t;
        bool on;
    };
    for (const Case c : {Case{0.0f, true}, Case{0.49f, true}, Case{0.5f, false}, Case{3.9f, false},
                         Case{4.0f, true}, Case{4.49f, true}, Case{4.6f, false}}) {
        Weather at = w;
        at.advance(c.t);
        EXPECT_EQ(at.flash_on(), c.on) << c.t;
    }
    // Strike 0 starts at column 0xD1B54A32D192ED03 mod 100 = 59 and steps left at row 0;
    // strike 1 starts at 28 and steps right at row 4.
    struct Bolt {
        float t;
        std::uint64_t upper;
        std::uint64_t lower;
    };
    for (const Bolt b : {Bolt{0.1f, 58, 58}, Bolt{4.1f, 28, 29}}) {
        Weather at = w;
        at.advance(b.t);
        Grid grid(100, 10, 2, 3);
        grid.chars[3 * 100 + b.upper] = U'X';  // overwritten
        at.draw_bolt(grid);
        for (std::uint64_t y = 0; y < 10; ++y) {
            for (std::uint64_t x = 0; x < 100; ++x) {
                const bool bolt = y < 8 && x == (y < 4 ? b.upper : b.lower);
                ASSERT_EQ(grid.chars[y * 100 + x], bolt ? U'|' : U' ') << b.t << " " << x << "," << y;
                if (bolt) {
                    ASSERT_EQ(grid.colors[y * 100 + x], (Rgb{255, 255, 190}));
                }
            }
        }
    }
    // Off the flash, and on degenerate grids, no bolt.
    Weather dark = w;
    dark.advance(1.0f);
    Grid grid(100, 10, 2, 3);
    dark.draw_bolt(grid);
    EXPECT_EQ(grid, Grid(100, 10, 2, 3));
    for (Grid g : {Grid(100, 1, 2, 3), Grid(0, 10, 2, 3)}) {
        const Grid empty = g;
        w.draw_bolt(g);
        w.draw_particles(g, 0.0f, false);
        EXPECT_EQ(g, empty);
    }
}

TEST(WeatherBolt, WalksOffTheEdgeAndComesBackOnTheOtherSide) {
    // One column: every row is column 0, whatever the walk.
    Weather w = make(WeatherMode::Lightning);
    Grid grid(1, 20, 2, 3);
    w.draw_bolt(grid);
    for (std::uint64_t y = 0; y < 16; ++y) EXPECT_EQ(grid.chars[y], U'|');
    EXPECT_EQ(grid.chars[16], U' ');
}

TEST(WeatherParticles, RainAndSnowLandWhereTheirFractionsSay) {
    // n = 0.01 × 100 = 1 particle: x 0.8037 × 100 = 80.37, y 0.31365 × 40 = 12.55.
    Weather rain = make(WeatherMode::Rain, 1, 0.01f);
    Grid grid(100, 50, 2, 3);
    rain.draw_particles(grid, 0.0f, true);
    EXPECT_EQ(grid.chars[12 * 100 + 80], U'/');
    EXPECT_EQ(grid.colors[12 * 100 + 80], (Rgb{65, 88, 127}));
    // floor(2 × 0) + 0 is a multiple of 4: the second stroke.
    EXPECT_EQ(grid.chars[13 * 100 + 81], U'/');
    Grid plain(100, 50, 2, 3);
    rain.draw_particles(plain, 0.5f, false);  // 1/3 of 40 rows per second: 6.67 rows lower
    EXPECT_EQ(plain.chars[19 * 100 + 80], U'/');
    EXPECT_EQ(plain.colors[19 * 100 + 80], (Rgb{110, 130, 160}));
    EXPECT_EQ(plain.chars[20 * 100 + 81], U' ');  // floor(1) + 0 is not a multiple of 4
    // Snow sways by sin(0.89055) × 1.2 = 0.933 cells: column 81.
    Weather snow = make(WeatherMode::Snow, 1, 0.01f);
    Grid white(100, 50, 2, 3);
    snow.draw_particles(white, 0.0f, false);
    EXPECT_EQ(white.chars[12 * 100 + 81], U'\'');
    EXPECT_EQ(white.colors[12 * 100 + 81], (Rgb{235, 240, 245}));
    // An inked cell skips the particle.
    Grid inked(100, 50, 2, 3);
    inked.chars[12 * 100 + 80] = U'X';
    rain.draw_particles(inked, 0.0f, true);
    EXPECT_EQ(inked.chars[12 * 100 + 80], U'X');
    EXPECT_EQ(inked.chars[13 * 100 + 81], U' ');
    // Zero intensity and the other effects draw nothing.
    for (Weather w :
         {make(WeatherMode::Rain, 1, -1.0f), make(WeatherMode::Wind), make(WeatherMode::Lightning)}) {
        Grid g(100, 50, 2, 3);
        w.draw_particles(g, 0.0f, true);
        EXPECT_EQ(g, Grid(100, 50, 2, 3));
    }
}

TEST(WeatherParticles, FullIntensityStaysInTheBandAboveTheGrass) {
    for (WeatherMode mode : {WeatherMode::Rain, WeatherMode::Snow}) {
        Weather w = make(mode, 7, 2.0f);
        Grid grid(300, 100, 2, 3);
        w.draw_particles(grid, 12.345f, false);
        std::size_t inked = 0;
        for (std::uint64_t y = 0; y < 100; ++y) {
            for (std::uint64_t x = 0; x < 300; ++x) {
                if (grid.chars[y * 300 + x] == U' ') continue;
                ++inked;
                ASSERT_LT(y, 80u);
            }
        }
        EXPECT_GT(inked, 300u);
    }
}

Grid band_grid() {
    Grid g(4, 6, 2, 3);
    const char32_t first[] = {U'\\', U'|', U'\\', U' '};
    const char32_t second[] = {U'\\', U'~', U' ', U'|'};
    for (std::size_t c = 0; c < 4; ++c) {
        g.chars[2 * 4 + c] = first[c];
        g.colors[2 * 4 + c] = {1, 2, 3};
        g.chars[3 * 4 + c] = second[c];
        g.colors[3 * 4 + c] = {1, 2, 3};
    }
    return g;
}

TEST(WeatherBand, WindBendsTheFirstRowSnowAndFlashRecolour) {
    Grid wind = band_grid();
    make(WeatherMode::Wind).draw_band(wind, 2, 2);
    EXPECT_EQ(std::u32string(wind.chars.begin() + 8, wind.chars.begin() + 12), U"/|/ ");
    EXPECT_EQ(wind.colors[8], (Rgb{1, 2, 3}));
    EXPECT_EQ(wind.chars[12], U'\\');

    Grid snow = band_grid();
    make(WeatherMode::Snow).draw_band(snow, 2, 2);
    const Rgb white{235, 240, 245};
    const Rgb old{1, 2, 3};
    EXPECT_EQ(snow.colors[8], white);
    EXPECT_EQ(snow.colors[9], old);   // '|'
    EXPECT_EQ(snow.colors[11], old);  // a space keeps its colour
    EXPECT_EQ(snow.chars[11], U' ');
    EXPECT_EQ(snow.colors[12], white);
    EXPECT_EQ(snow.colors[13], white);
    EXPECT_EQ(snow.colors[15], old);

    Grid flash = band_grid();
    make(WeatherMode::Lightning).draw_band(flash, 2, 2);
    EXPECT_EQ(flash.colors[8], (Rgb{255, 230, 80}));
    EXPECT_EQ(flash.colors[12], (Rgb{60, 80, 200}));
    Weather later = make(WeatherMode::Lightning);
    later.advance(1.0f);
    Grid dark = band_grid();
    later.draw_band(dark, 2, 2);
    EXPECT_EQ(dark, band_grid());

    for (WeatherMode mode : {WeatherMode::Rain, WeatherMode::Off}) {
        Grid g = band_grid();
        make(mode).draw_band(g, 2, 2);
        EXPECT_EQ(g, band_grid());
    }
    // Bands partly or wholly off the grid, or of no rows, are clipped.
    for (auto [first, count] :
         {std::pair<std::int64_t, std::int64_t>{-3, 100}, {5, INT64_MAX}, {2, 0}, {INT64_MIN, INT64_MAX}}) {
        Grid g = band_grid();
        make(WeatherMode::Snow).draw_band(g, first, count);
        make(WeatherMode::Lightning).draw_band(g, first, count);
        make(WeatherMode::Wind).draw_band(g, first, count);
    }
}

TEST(WeatherRainBand, WavesAndSplashes) {
    const Weather rain = make(WeatherMode::Rain);
    Grid grid(16, 6, 2, 3);
    grid.chars[3 * 16 + 1] = U'X';
    const std::int64_t ducks[] = {15, -1, 6};
    rain.draw_rain_band(grid, 2, 4, ducks, 0.0f);
    // Waves at clock 0: columns whose x / 8 has a fraction below 0.5, i.e. 0..3 and 8..11.
    for (std::uint64_t x = 0; x < 16; ++x) {
        const char32_t want = x == 1 ? U'X' : ((x % 8) < 4 ? U'~' : U' ');
        EXPECT_EQ(grid.chars[3 * 16 + x], want) << x;
    }
    EXPECT_EQ(grid.colors[3 * 16 + 0], (Rgb{70, 120, 190}));
    // Splash i = 0 at 15 ('~', frac 0): only column 15; i = 1 at -1 (frac 0.37, '~'):
    // only column 0; i = 2 at 6 (frac 0.74, '''): columns 6 and 7.
    EXPECT_EQ(grid.chars[2 * 16 + 15], U'~');
    EXPECT_EQ(grid.chars[2 * 16 + 0], U'~');
    EXPECT_EQ(grid.chars[2 * 16 + 6], U'\'');
    EXPECT_EQ(grid.chars[2 * 16 + 7], U'\'');
    EXPECT_EQ(grid.colors[2 * 16 + 6], (Rgb{110, 160, 220}));
    std::size_t inked = 0;
    for (std::uint64_t x = 0; x < 16; ++x) inked += grid.chars[2 * 16 + x] != U' ';
    EXPECT_EQ(inked, 4u);
    // A band of one row gets no waves; the waves move left by 6 columns a second.
    Grid one(16, 6, 2, 3);
    rain.draw_rain_band(one, 2, 1, {}, 0.0f);
    EXPECT_EQ(one, Grid(16, 6, 2, 3));
    Grid moved(16, 6, 2, 3);
    rain.draw_rain_band(moved, 2, 4, {}, 1.0f);  // (x + 6) / 8: columns 2..5 and 10..13
    EXPECT_EQ(moved.chars[3 * 16 + 2], U'~');
    EXPECT_EQ(moved.chars[3 * 16 + 1], U' ');
    // Other effects draw nothing; extreme columns are dropped.
    Grid snow(16, 6, 2, 3);
    make(WeatherMode::Snow).draw_rain_band(snow, 2, 4, ducks, 0.0f);
    EXPECT_EQ(snow, Grid(16, 6, 2, 3));
    Grid edge(16, 6, 2, 3);
    const std::int64_t extremes[] = {INT64_MAX, INT64_MIN};
    rain.draw_rain_band(edge, INT64_MAX, 4, extremes, 0.0f);
    rain.draw_rain_band(edge, 5, 4, extremes, 0.0f);
    for (std::uint64_t x = 0; x < 16; ++x) EXPECT_EQ(edge.chars[5 * 16 + x], U' ');
}

TEST(GridTextRows, PutTextWrappedClipsAndSkipsSpaces) {
    Grid grid(6, 2, 2, 3);
    grid.put_text_wrapped("ab c", -2, 1, 6, {9, 9, 9});
    for (std::uint64_t x = 0; x < 6; ++x) EXPECT_EQ(grid.chars[6 + x], x == 1 ? U'c' : U' ') << x;
    EXPECT_EQ(grid.colors[7], (Rgb{9, 9, 9}));
    Grid right(6, 2, 2, 3);
    right.put_text_wrapped("\u00e9\u00e9\u00e9", 4, 0, 6, {});  // scalar values, not bytes
    EXPECT_EQ(right.chars[4], U'\u00e9');
    EXPECT_EQ(right.chars[5], U'\u00e9');
    EXPECT_EQ(right.chars[0], U' ');
    Grid none(6, 2, 2, 3);
    none.put_text_wrapped("abc", 0, 2, 6, {});
    none.put_text_wrapped("abc", 0, -1, 6, {});
    none.put_text_wrapped("abc", INT64_MAX, 0, INT64_MAX, {});
    EXPECT_EQ(none, Grid(6, 2, 2, 3));
}

TEST(WeatherNames, TraceNames) {
    EXPECT_EQ(name(WeatherEffect::Clear), "clear");
    EXPECT_EQ(name(WeatherEffect::Rain), "rain");
    EXPECT_EQ(name(WeatherEffect::Snow), "snow");
    EXPECT_EQ(name(WeatherEffect::Wind), "wind");
    EXPECT_EQ(name(WeatherEffect::Lightning), "lightning");
}

}  // namespace
}  // namespace zembrio
