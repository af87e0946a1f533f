#include "core/grid.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/core/line_walk.hpp"

namespace zembrio {
namespace {

constexpr Rgb kRed{200, 10, 10};
constexpr Rgb kBlue{0, 0, 255};

// The grid's characters as one text per row (the tests use ASCII only).
std::vector<std::string> rows_of(const Grid& g) {
    std::vector<std::string> out(g.rows, std::string(g.cols, ' '));
    for (std::uint64_t i = 0; i < g.chars.size(); ++i)
        out[i / g.cols][i % g.cols] = static_cast<char>(g.chars[i]);
    return out;
}

Sprite sprite_of(const std::vector<std::string>& rows, Rgb color) {
    Sprite s = Sprite::blank(rows.empty() ? 0 : rows[0].size(), rows.size());
    for (std::uint64_t r = 0; r < s.rows; ++r) {
        for (std::uint64_t c = 0; c < s.cols; ++c) {
            s.chars[r * s.cols + c] = static_cast<char32_t>(rows[r][c]);
            s.colors[r * s.cols + c] = color;
        }
    }
    return s;
}

TEST(Grid, NewIsWhiteSpacesWithCellSizeAtLeastOne) {
    const Grid g(4, 2, 0, 0);
    EXPECT_EQ(g.cols, 4u);
    EXPECT_EQ(g.rows, 2u);
    EXPECT_EQ(g.cell_w, 1u);
    EXPECT_EQ(g.cell_h, 1u);
    EXPECT_EQ(g.chars, std::vector<char32_t>(8, U' '));
    EXPECT_EQ(g.colors, std::vector<Rgb>(8, Rgb::white()));
    const Grid h(3, 1, 2, 3);
    EXPECT_EQ(h.cell_w, 2u);
    EXPECT_EQ(h.cell_h, 3u);
}

TEST(Grid, StampCopiesInkAndDropsWhatFallsOff) {
    const Sprite s = sprite_of({"ab", "c "}, kRed);
    struct Case {
        std::int64_t x, y;
        std::vector<std::string> want;
    };
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    const Case cases[] = {
        {0, 0, {"ab  ", "c   ", "    "}},     {3, 2, {"    ", "    ", "   a"}},
        {-1, -1, {"    ", "    ", "    "}},  // 'c' lands at (-1, 0)
        {-1, 0, {"b   ", "    ", "    "}},    {2, 1, {"    ", "  ab", "  c "}},
        {big, big, {"    ", "    ", "    "}}, {-big - 1, -big - 1, {"    ", "    ", "    "}},
    };
    for (const Case& c : cases) {
        Grid g(4, 3, 1, 1);
        g.stamp(s, c.x, c.y);
        EXPECT_EQ(rows_of(g), c.want) << c.x << "," << c.y;
    }
    // A space is transparent: what was under it stays.
    Grid g(2, 2, 1, 1);
    g.chars[3] = U'#';
    g.stamp(s, 0, 0);
    EXPECT_EQ(rows_of(g), (std::vector<std::string>{"ab", "c#"}));
    EXPECT_EQ(g.colors[0], kRed);
    EXPECT_EQ(g.colors[3], Rgb::white());
}

TEST(Grid, StampConsidersOnlyTheShorterList) {
    Sprite s = sprite_of({"ab", "cd"}, kRed);
    s.colors.resize(3);
    Grid g(2, 2, 1, 1);
    g.stamp(s, 0, 0);
    EXPECT_EQ(rows_of(g), (std::vector<std::string>{"ab", "c "}));

    Sprite no_cols;
    no_cols.chars = {U'x'};
    no_cols.colors = {kRed};
    no_cols.rows = 1;
    g.stamp(no_cols, 0, 0);
    EXPECT_EQ(rows_of(g), (std::vector<std::string>{"ab", "c "}));
}

TEST(Grid, StampSquashedSinksRowsTowardsTheBottom) {
    // Five rows, one column each; frame row 2 and row 3 land on the same grid row at
    // full squash and the lower one wins.
    const Sprite frame = sprite_of({"a", "b", "c", "d", "e"}, kRed);
    const Sprite other = sprite_of({"z", "z", "z", "z", "z"}, kBlue);
    const std::vector<Sprite> frames{other, frame};
    struct Case {
        float squash;
        std::uint64_t index;
        std::vector<std::string> want;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {0.0f, 1, {"a", "b", "c", "d", "e"}},
        {nan, 1, {"a", "b", "c", "d", "e"}},
        {-3.0f, 1, {"a", "b", "c", "d", "e"}},
        // shifts round((4 - r) / 4): 1, 1, 1 (0.5 away from zero), 0, 0
        {1.0f, 1, {" ", "a", "b", "d", "e"}},
        {7.0f, 3, {" ", "a", "b", "d", "e"}},
        // shifts round((4 - r) / 8): 1 (0.5), 0, 0, 0, 0; row 1 is drawn after row 0
        {0.5f, 1, {" ", "b", "c", "d", "e"}},
        {0.0f, 0, {"z", "z", "z", "z", "z"}},
    };
    for (const Case& c : cases) {
        Grid g(1, 5, 1, 1);
        g.stamp_squashed(frames, 0, 0, c.index, c.squash);
        EXPECT_EQ(rows_of(g), c.want) << c.squash;
    }
    // Where the lower row has a space, the upper row's ink shows.
    const Sprite holed = sprite_of({"a", "b", "c", " ", "e"}, kRed);
    Grid g(1, 5, 1, 1);
    g.stamp_squashed(std::span<const Sprite>(&holed, 1), 0, 0, 0, 1.0f);
    EXPECT_EQ(rows_of(g), (std::vector<std::string>{" ", "a", "b", "c", "e"}));
    // Moved cells off the grid are dropped; nothing at all from an empty list.
    Grid h(1, 3, 1, 1);
    h.stamp_squashed(std::span<const Sprite>(&frame, 1), 0, -2, 0, 1.0f);
    EXPECT_EQ(rows_of(h), (std::vector<std::string>{"b", "d", "e"}));
    h.stamp_squashed({}, 0, 0, 0, 1.0f);
    EXPECT_EQ(rows_of(h), (std::vector<std::string>{"b", "d", "e"}));
}

TEST(Grid, PutSlashWrapsColumnsAndSkipsRowsOffTheGrid) {
    struct Case {
        std::int64_t x;
        std::uint64_t y;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {0, 0, {"/   ", "    "}},
        {-1, 1, {"    ", "   /"}},
        {5, 0, {" /  ", "    "}},
        {-9, 0, {"   /", "    "}},
        {std::numeric_limits<std::int64_t>::min(), 1, {"    ", "/   "}},  // -2^63 is a multiple of 4
        {0, 2, {"    ", "    "}},
    };
    for (const Case& c : cases) {
        Grid g(4, 2, 1, 1);
        g.put_slash(c.x, c.y, kRed);
        EXPECT_EQ(rows_of(g), c.want) << c.x << "," << c.y;
    }
    Grid g(4, 2, 1, 1);
    g.put_slash(-1, 1, kBlue);
    EXPECT_EQ(g.colors[7], kBlue);
    Grid empty(0, 3, 1, 1);
    empty.put_slash(0, 0, kRed);
    EXPECT_TRUE(empty.chars.empty());
}

// The line walk drawn as the rule says; the reference for draw_line.
void reference_line(Grid& g, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, Rgb color) {
    const auto points = testing::line_walk(x0, y0, x1, y1);
    ASSERT_FALSE(points.empty()) << "walk does not end";
    for (const testing::WalkPoint& p : points) {
        if (p.x < 0 || p.y < 0 || p.x >= static_cast<std::int64_t>(g.cols) ||
            p.y >= static_cast<std::int64_t>(g.rows))
            continue;
        const auto i = static_cast<std::size_t>(p.y) * g.cols + static_cast<std::size_t>(p.x);
        if (g.chars[i] != U' ') return;
        g.chars[i] = p.glyph;
        g.colors[i] = color;
    }
}

TEST(GridLine, DrawsSlopeGlyphsInWalkOrder) {
    struct Case {
        float x0, y0, x1, y1;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {0, 0, 4, 2, {"\\     ", " \\-   ", "   \\- ", "      "}},
        {0, 1, 5, 1, {"      ", "------", "      ", "      "}},
        {2, 3, 2, 0, {"  |   ", "  |   ", "  |   ", "  |   "}},
        {0, 3, 3, 0, {"   /  ", "  /   ", " /    ", "/     "}},
        {4, 2, 4, 2, {"      ", "      ", "    | ", "      "}},
        // Halves round away from zero: 2.5 is 3 and -2.5 is -3.
        {2.5f, 0, 2.5f, 1, {"   |  ", "   |  ", "      ", "      "}},
        {-2.5f, 0, 5, 0, {"------", "      ", "      ", "      "}},
        {-2.4f, 0, -2.6f, 3, {"      ", "      ", "      ", "      "}},
        // Starting above the grid: only the points on it are drawn.
        {0, -3, 0, 2, {"|     ", "|     ", "|     ", "      "}},
    };
    for (const Case& c : cases) {
        Grid g(6, 4, 1, 1);
        g.draw_line(c.x0, c.y0, c.x1, c.y1, kRed);
        EXPECT_EQ(rows_of(g), c.want) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
    }
}

TEST(GridLine, StopsAtTheFirstInkedCell) {
    Grid g(6, 1, 1, 1);
    g.chars[2] = U'@';
    g.draw_line(0, 0, 5, 0, kRed);
    EXPECT_EQ(rows_of(g), (std::vector<std::string>{"--@   "}));
    EXPECT_EQ(g.colors[0], kRed);
    EXPECT_EQ(g.colors[2], Rgb::white());
}

TEST(GridLine, PassesBehindTheMarkedCellsAndStopsAtTheOthers) {
    Grid g(8, 1, 1, 1);
    g.chars[1] = U'*';
    g.chars[2] = U'/';
    g.chars[5] = U'@';
    const std::u32string behind = U" */     ";
    g.draw_line(0, 0, 7, 0, kRed, behind);
    EXPECT_EQ(rows_of(g), (std::vector<std::string>{"-*/--@  "}));
    EXPECT_EQ(g.colors[1], Rgb::white());
    EXPECT_EQ(g.colors[3], kRed);
}

TEST(GridLine, DrawsNothingForNonFiniteCoordinatesOrAnEmptyGrid) {
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (const float b : bad) {
        for (int which = 0; which < 4; ++which) {
            float v[4] = {0, 0, 3, 3};
            v[which] = b;
            Grid g(4, 4, 1, 1);
            g.draw_line(v[0], v[1], v[2], v[3], kRed);
            EXPECT_EQ(g, Grid(4, 4, 1, 1)) << which;
        }
    }
    Grid no_rows(5, 0, 1, 1);
    no_rows.draw_line(0, 0, 3, 0, kRed);
    EXPECT_TRUE(no_rows.chars.empty());
}

// Every pair of endpoints around a small grid, on an empty grid and on one with ink.
TEST(GridLine, MatchesThePointByPointWalkNearTheGrid) {
    Grid empty(7, 5, 1, 1);
    Grid inked = empty;
    inked.chars[1 * 7 + 3] = U'o';
    inked.chars[3 * 7 + 1] = U'o';
    inked.chars[4 * 7 + 6] = U'o';
    for (const Grid& base : {empty, inked}) {
        for (int x0 = -6; x0 <= 12; ++x0)
            for (int y0 = -5; y0 <= 9; ++y0)
                for (int x1 = -6; x1 <= 12; ++x1)
                    for (int y1 = -5; y1 <= 9; ++y1) {
                        Grid want = base, got = base;
                        reference_line(want, x0, y0, x1, y1, kBlue);
                        got.draw_line(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1),
                                      static_cast<float>(y1), kBlue);
                        if (got != want) {
                            ADD_FAILURE() << x0 << "," << y0 << " -> " << x1 << "," << y1;
                            return;
                        }
                    }
    }
}

// Endpoints far off the grid (thousands of cells), where the walk is long but the drawn
// part short.
TEST(GridLine, MatchesThePointByPointWalkForFarEndpoints) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> near(-3, 13), dir(-60, 60), reach(5, 50);
    Grid base(11, 8, 1, 1);
    base.chars[5 * 11 + 6] = U'o';
    int drawn = 0;
    for (int i = 0; i < 4000; ++i) {
        // Both ends far out on a line through a point near the grid, so most lines cross
        // it; every fourth line has one end near the grid instead.
        const int px = near(rng), py = near(rng), ux = dir(rng), uy = dir(rng);
        const int t = reach(rng), s = i % 4 ? reach(rng) : 0;
        const int x0 = px + t * ux, y0 = py + t * uy, x1 = px - s * ux, y1 = py - s * uy;
        Grid want = base, got = base;
        reference_line(want, x0, y0, x1, y1, kBlue);
        got.draw_line(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1),
                      static_cast<float>(y1), kBlue);
        ASSERT_EQ(rows_of(got), rows_of(want)) << x0 << "," << y0 << " -> " << x1 << "," << y1;
        ASSERT_EQ(got, want);
        drawn += want != base;
    }
    EXPECT_GT(drawn, 1000);  // the sample really exercises crossings
}

// Endpoints billions of cells away, and saturated ones, finish at once and draw the
// crossing part.
TEST(GridLine, HugeEndpointsFinish) {
    const float fmax = std::numeric_limits<float>::max();
    {
        Grid g(5, 3, 1, 1);
        g.draw_line(-4e9f, 1, 4e9f, 1, kRed);
        EXPECT_EQ(rows_of(g), (std::vector<std::string>{"     ", "-----", "     "}));
    }
    {
        Grid g(5, 3, 1, 1);
        g.draw_line(4e9f, 4e9f, -4e9f, -4e9f, kRed);
        EXPECT_EQ(rows_of(g), (std::vector<std::string>{"\\    ", " \\   ", "  \\  "}));
    }
    {
        Grid g(5, 3, 1, 1);
        g.draw_line(2, -4e9f, 2, 4e9f, kRed);
        EXPECT_EQ(rows_of(g), (std::vector<std::string>{"  |  ", "  |  ", "  |  "}));
    }
    {
        // From a cell on the grid to one 4e9 away: the first point takes the glyph of
        // the first step.
        Grid g(5, 3, 1, 1);
        g.draw_line(0, 0, 4e9f, 1, kRed);
        EXPECT_EQ(rows_of(g), (std::vector<std::string>{"-----", "     ", "     "}));
    }
    const float ends[] = {-fmax, -4e9f, -1e30f, 0, 3, 1e30f, 4e9f, fmax};
    for (const float a : ends)
        for (const float b : ends)
            for (const float c : ends) {
                Grid g(5, 3, 1, 1);
                g.draw_line(a, b, c, -b, kRed);
                g.draw_line(a, 1, b, c, kRed);
            }
}

}  // namespace
}  // namespace zembrio
