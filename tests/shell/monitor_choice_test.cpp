#include "src/monitor_choice.hpp"

#include <gtest/gtest.h>

namespace zembrio::monitor {
namespace {

const MonitorInfo kPrimary{{0, 0, 1920, 1080, 1.5}, true};
const MonitorInfo kLeft{{-1280, 0, 1280, 1024, 1.0}, false};

TEST(MonitorChoice, PointerPrimaryAndNearestCentre) {
    const std::vector<MonitorInfo> two{kLeft, kPrimary};
    struct Case {
        std::optional<Point> pointer;
        MonitorChoice choice;
        MonitorGeometry want;
    };
    const MonitorGeometry left{-1280, 0, 1280, 1024, 1.0};
    const MonitorGeometry primary{0, 0, 1920, 1080, 1.5};
    const Case cases[] = {
        {Point{-1, 500}, MonitorChoice::Cursor, left},
        {Point{0, 500}, MonitorChoice::Cursor, primary},  // the shared edge belongs to the right
        {Point{-1, 500}, MonitorChoice::Primary, primary},
        {std::nullopt, MonitorChoice::Cursor, primary},   // no pointer: the primary display
        {Point{1920, 540}, MonitorChoice::Cursor, primary},  // outside all: nearest centre
        {Point{-3000, 0}, MonitorChoice::Cursor, left},
    };
    for (const auto& c : cases) EXPECT_EQ(choose(two, c.pointer, c.choice), c.want);

    // Equal distances: the one enumerated first wins; no flag: the first is the primary.
    const std::vector<MonitorInfo> twins{{{0, 0, 100, 100, 1.0}, false}, {{200, 0, 100, 100, 2.0}, false}};
    EXPECT_EQ(choose(twins, Point{150, 50}, MonitorChoice::Cursor)->scale, 1.0);
    EXPECT_EQ(choose(twins, Point{250, 50}, MonitorChoice::Primary)->scale, 1.0);

    EXPECT_EQ(choose({}, Point{}, MonitorChoice::Cursor).error(), "monitor query failed: no monitors enumerated");
    EXPECT_EQ(extent(10, 10), 1u);
    EXPECT_EQ(extent(10, 5), 1u);
    EXPECT_EQ(extent(-1280, 0), 1280u);
}

// Borderless fullscreen's display: a 1920 x 1080 primary, a 1280 x 1024 display to its
// left, a 1920 x 1080 one below it.
TEST(MonitorChoice, FullscreenDisplayForAPoint) {
    const std::vector<MonitorGeometry> three{
        {-1280, 0, 1280, 1024}, {0, 0, 1920, 1080}, {0, 1080, 1920, 1080}};
    struct Case {
        std::int32_t x, y;
        std::optional<std::size_t> primary;
        std::optional<std::size_t> want;
    };
    const Case cases[] = {
        {-1, 0, 1, 0},        // the left display's last column
        {0, 0, 1, 1},         // the shared vertical edge belongs to the display on the right
        {1919, 1079, 1, 1},   // the primary's last pixel
        {1919, 1080, 1, 2},   // the shared horizontal edge belongs to the display below
        {100, 2159, 0, 2},    // the lower display's last row, whatever is primary
        {1920, 500, 1, 1},    // right of everything: the primary
        {-1280, 1024, 0, 0},  // below the left display only: the primary, here the first
        {100, 2160, std::nullopt, std::nullopt},  // no display holds it and there is no primary
        {INT32_MAX, INT32_MIN, 2, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(display_for_point(three, c.x, c.y, c.primary), c.want) << c.x << "," << c.y;

    // Overlapping (mirrored) displays: the one enumerated first; a primary index past the end
    // is no display.
    const std::vector<MonitorGeometry> mirrored{{0, 0, 800, 600}, {0, 0, 1280, 720}};
    EXPECT_EQ(display_for_point(mirrored, 10, 10, 1), 0u);
    EXPECT_EQ(display_for_point(mirrored, 1000, 10, 0), 1u);
    EXPECT_EQ(display_for_point(mirrored, 5000, 10, 2), std::nullopt);
    EXPECT_EQ(display_for_point({}, 0, 0, std::nullopt), std::nullopt);

    // Right and bottom ends near the limits of 32 bits do not wrap.
    const std::vector<MonitorGeometry> far{{INT32_MAX - 9, INT32_MAX - 9, 10, 10}};
    EXPECT_EQ(display_for_point(far, INT32_MAX, INT32_MAX, std::nullopt), 0u);
    EXPECT_EQ(display_for_point(far, INT32_MAX - 10, INT32_MAX, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace zembrio::monitor
