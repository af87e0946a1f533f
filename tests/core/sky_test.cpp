#include "core/sky.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace zembrio {
namespace {

TEST(SkyPalette, StopsAndTheirBlends) {
    struct Case {
        float t;
        Rgb zenith;
        Rgb horizon;
    };
    const Rgb night_z{6, 8, 26}, night_h{14, 16, 38};
    for (const Case c : {
             Case{0.35f, {41, 67, 130}, {124, 105, 115}},
             Case{0.1f, {17, 22, 54}, {64, 41, 49}},
             Case{0.6f, {46, 74, 141}, {114, 112, 135}},
             Case{0.9f, {19, 18, 48}, {60, 34, 45}},
             Case{-1.0f, night_z, night_h},
             Case{0.0f, night_z, night_h},
             Case{1.0f, night_z, night_h},
             Case{1.5f, night_z, night_h},
             Case{std::numeric_limits<float>::quiet_NaN(), {52, 102, 180}, {104, 146, 188}},
             Case{0.5f, {52, 102, 180}, {104, 146, 188}},
         }) {
        const auto [z, h] = sky::palette(c.t);
        EXPECT_EQ(z, c.zenith) << c.t;
        EXPECT_EQ(h, c.horizon) << c.t;
    }
}

TEST(SkyRows, ZenithToHorizonThenEarth) {
    const auto rows = sky::row_colours(0.35f, 360, 288);
    ASSERT_EQ(rows.size(), 360u);
    EXPECT_EQ(rows[0], (Rgb{41, 67, 130}));
    EXPECT_EQ(rows[144], (Rgb{83, 86, 123}));
    EXPECT_EQ(rows[287], (Rgb{124, 105, 115}));
    for (std::size_t r = 288; r < 360; ++r) EXPECT_EQ(rows[r], (Rgb{17, 15, 16})) << r;
    for (const std::int64_t g : {0, -5}) {
        for (const Rgb c : sky::row_colours(0.35f, 10, g)) EXPECT_EQ(c, (Rgb{17, 15, 16}));
    }
    // A grass row below the grid: every row is sky.
    const auto tall = sky::row_colours(0.35f, 10, 20);
    EXPECT_EQ(tall[0], (Rgb{41, 67, 130}));
    EXPECT_NE(tall[9], (Rgb{17, 15, 16}));
}

TEST(SkyTint, OnlyTheRowsAboveTheGrass) {
    std::vector<Rgb> rows(4, Rgb{100, 100, 100});
    sky::tint_rows(rows, WeatherEffect::Rain, false, 2);
    // 100 + (48 - 100) × 0.35 = 81.8, 100 + (54 - 100) × 0.35 = 83.9, 100 - 28 × 0.35 = 90.2
    EXPECT_EQ(rows[0], (Rgb{82, 84, 90}));
    EXPECT_EQ(rows[1], (Rgb{82, 84, 90}));
    EXPECT_EQ(rows[2], (Rgb{100, 100, 100}));
    std::vector<Rgb> flash(2, Rgb{100, 100, 100});
    sky::tint_rows(flash, WeatherEffect::Lightning, true, 99);  // a grass row past the end tints all
    // 100 + 155 × 0.45 = 169.75, 100 + 150 × 0.45 = 167.5, 100 + 120 × 0.45 = 154
    EXPECT_EQ(flash[1], (Rgb{170, 168, 154}));
    std::vector<Rgb> both(1, Rgb{100, 100, 100});
    sky::tint_rows(both, WeatherEffect::Snow, true, 1);
    // (82, 84, 90) then toward the flash: 82 + 173 × 0.45 = 159.85, 84 + 166 × .45 = 158.7, 90 + 130 × .45 =
    // 148.5
    EXPECT_EQ(both[0], (Rgb{160, 159, 149}));
    std::vector<Rgb> wind(1, Rgb{100, 100, 100});
    sky::tint_rows(wind, WeatherEffect::Wind, false, 1);
    EXPECT_EQ(wind[0], (Rgb{100, 100, 100}));
}

TEST(SkyNight, FactorAndGrass) {
    EXPECT_EQ(sky::night_factor(0.35f), 0.0f);
    EXPECT_FLOAT_EQ(sky::night_factor(0.1f), 0.6f);
    EXPECT_FLOAT_EQ(sky::night_factor(0.2f), 0.2f);
    EXPECT_FLOAT_EQ(sky::night_factor(0.8f), 0.2f);
    EXPECT_EQ(sky::night_factor(0.0f), 1.0f);
    EXPECT_EQ(sky::night_factor(-3.0f), 1.0f);
    Config config = Config::defaults();
    EXPECT_EQ(sky::grass_colour(config), (Rgb{90, 200, 90}));
    config.sky.time_of_day = 0.1f;
    EXPECT_EQ(sky::grass_colour(config), (Rgb{49, 110, 49}));
    config.sky.time_of_day = 0.0f;
    EXPECT_EQ(sky::grass_colour(config), (Rgb{23, 50, 23}));
    config.sky.enabled = false;
    EXPECT_EQ(sky::grass_colour(config), (Rgb{90, 200, 90}));
}

TEST(SkyNight, StarsAndMoonAtMidnight) {
    const Grid night = sky::night_layer(true, 0.0f, 960, 288, 2, 3);
    ASSERT_EQ(night.cols, 960u);
    ASSERT_EQ(night.rows, 288u);
    EXPECT_EQ(night.cell_w, 2u);
    EXPECT_EQ(night.cell_h, 3u);
    EXPECT_EQ(night.chars[0], U'*');
    EXPECT_EQ(night.colors[0], (Rgb{102, 102, 102}));
    for (std::size_t c = 1; c < 120; ++c) EXPECT_EQ(night.chars[c], U' ') << c;
    EXPECT_EQ(night.chars[120], U'.');
    EXPECT_EQ(night.colors[120], (Rgb{255, 255, 255}));  // q = 31: (3 × 0.2 + 0.4) × 255
    const auto moon = [&](std::size_t r, std::size_t c) { return night.chars[(48 + r) * 960 + 672 + c]; };
    EXPECT_EQ(moon(0, 0), U'.');
    EXPECT_EQ(moon(0, 1), U'o');
    EXPECT_EQ(moon(2, 4), U'O');
    EXPECT_EQ(moon(4, 4), U'.');
    EXPECT_EQ(night.colors[48 * 960 + 672], (Rgb{235, 235, 220}));
    EXPECT_EQ(night.chars[47 * 960 + 672], U' ');
    EXPECT_EQ(night.chars[48 * 960 + 677], U' ');
}

TEST(SkyNight, BlankByDayOrWithoutSkyAndClippedOnSmallGrids) {
    EXPECT_EQ(sky::night_layer(true, 0.35f, 10, 5, 2, 3), Grid(10, 5, 2, 3));
    EXPECT_EQ(sky::night_layer(false, 0.0f, 10, 5, 2, 3), Grid(10, 5, 2, 3));
    EXPECT_EQ(sky::night_layer(true, 0.0f, 10, -4, 2, 3).rows, 1u);
    // On a 3 × 3 grid the moon starts at column 2, row 0 and is cut to one column of 3 rows.
    const Grid small = sky::night_layer(true, 0.0f, 3, 3, 2, 3);
    EXPECT_EQ(small.chars[2], U'.');
    EXPECT_EQ(small.chars[5], U'o');
    EXPECT_EQ(small.chars[8], U'O');
    EXPECT_EQ(small.chars[0], U'*');  // the star at the origin
}

}  // namespace
}  // namespace zembrio
