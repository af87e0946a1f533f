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

}  // namespace
}  // namespace zembrio::monitor
