#include "core/balloon.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace zembrio {
namespace {

constexpr Rgb kRed{200, 10, 10};
constexpr Rgb kGreen{0, 180, 0};

Sprite sprite_of(const std::vector<std::string>& rows) {
    Sprite s = Sprite::blank(rows.empty() ? 0 : rows[0].size(), rows.size());
    for (std::uint64_t i = 0; i < s.chars.size(); ++i) {
        s.chars[i] = static_cast<char32_t>(rows[i / s.cols][i % s.cols]);
        s.colors[i] = Rgb{static_cast<std::uint8_t>(i), 0, 0};
    }
    return s;
}

std::vector<std::string> rows_of(const Sprite& s) {
    std::vector<std::string> out(s.rows, std::string(s.cols, ' '));
    for (std::uint64_t i = 0; i < s.chars.size(); ++i)
        out[i / s.cols][i % s.cols] = static_cast<char>(s.chars[i]);
    return out;
}

TEST(Sprite, BlankIsWhiteSpaces) {
    const Sprite s = Sprite::blank(3, 2);
    EXPECT_EQ(s.cols, 3u);
    EXPECT_EQ(s.rows, 2u);
    EXPECT_EQ(s.chars, std::vector<char32_t>(6, U' '));
    EXPECT_EQ(s.colors, std::vector<Rgb>(6, Rgb::white()));
}

TEST(Sprite, DespeckleClearsIsolatedCellsOnly) {
    struct Case {
        std::vector<std::string> in, want;
    };
    const Case cases[] = {
        {{"   ", " x ", "   "}, {"   ", "   ", "   "}},
        {{"x  ", "   ", "  x"}, {"   ", "   ", "   "}},  // corners of the first and last row
        {{"xx ", "   ", "   "}, {"xx ", "   ", "   "}},  // corner with an inked right neighbour
        {{"x x", " x ", "x x"}, {"   ", "   ", "   "}},  // diagonals are not neighbours
        {{"x  ", "x  ", "  x"}, {"x  ", "x  ", "   "}},
        // Tests read the original: clearing one cell does not strand another.
        {{"xx x", "    ", "x  x"}, {"xx  ", "    ", "    "}},
        // Fewer than 3 rows or columns: unchanged.
        {{"x   x   x", "  x   x  "}, {"x   x   x", "  x   x  "}},
        {{"x ", "  ", " x"}, {"x ", "  ", " x"}},
    };
    for (const Case& c : cases) {
        Sprite s = sprite_of(c.in);
        const std::vector<Rgb> colors = s.colors;
        s.despeckle();
        EXPECT_EQ(rows_of(s), c.want) << c.in[0];
        EXPECT_EQ(s.colors, colors);  // a cleared cell keeps its colour
    }
}

TEST(Sprite, CropToInkCutsToTheBoundingBox) {
    EXPECT_FALSE(sprite_of({"   ", "   "}).crop_to_ink());
    EXPECT_FALSE(Sprite::blank(0, 4).crop_to_ink());
    EXPECT_FALSE(Sprite::blank(4, 0).crop_to_ink());

    const auto one = sprite_of({"   ", "  q", "   "}).crop_to_ink();
    ASSERT_TRUE(one);
    EXPECT_EQ(rows_of(*one), std::vector<std::string>{"q"});
    EXPECT_EQ(one->colors, std::vector<Rgb>{(Rgb{5, 0, 0})});

    // Spaces inside the box come along with their colours.
    const auto box = sprite_of({"     ", " a   ", "   b ", "     "}).crop_to_ink();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->cols, 3u);
    EXPECT_EQ(box->rows, 2u);
    EXPECT_EQ(rows_of(*box), (std::vector<std::string>{"a  ", "  b"}));
    EXPECT_EQ(box->colors,
              (std::vector<Rgb>{{6, 0, 0}, {7, 0, 0}, {8, 0, 0}, {11, 0, 0}, {12, 0, 0}, {13, 0, 0}}));
}

TEST(Sprite, CellsListsInkInRowMajorOrder) {
    Sprite s = sprite_of({" a", "b "});
    s.colors[1] = kRed;
    s.colors[2] = kGreen;
    EXPECT_EQ(s.cells(), (std::vector<SpriteCell>{{0, 1, U'a', kRed}, {1, 0, U'b', kGreen}}));
    EXPECT_TRUE(sprite_of({"  "}).cells().empty());
}

TEST(Disc, OffsetsInRowThenColumnOrder) {
    using balloon::DiscOffset;
    EXPECT_EQ(balloon::disc_offsets(1, 1),
              (std::vector<DiscOffset>{{0, -1, 1}, {-1, 0, 1}, {0, 0, 0}, {1, 0, 1}, {0, 1, 1}}));
    // Distances in single precision, computed independently.
    const float a = 0.7774602770805359f, b = 0.6666666865348816f, c = 0.800000011920929f,
                e = 0.4000000059604645f;
    EXPECT_EQ(balloon::disc_offsets(2.5f, 1.5f), (std::vector<DiscOffset>{{-1, -1, a},
                                                                          {0, -1, b},
                                                                          {1, -1, a},
                                                                          {-2, 0, c},
                                                                          {-1, 0, e},
                                                                          {0, 0, 0},
                                                                          {1, 0, e},
                                                                          {2, 0, c},
                                                                          {-1, 1, a},
                                                                          {0, 1, b},
                                                                          {1, 1, a}}));
}

TEST(Disc, EmptyForZeroNegativeOrNonFiniteRadii) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float radii[][2] = {{0, 1}, {1, 0}, {-1, 1}, {nan, 1}, {1, nan}, {inf, 1}, {1, -inf}};
    for (const auto& r : radii) EXPECT_TRUE(balloon::disc_offsets(r[0], r[1]).empty()) << r[0] << "," << r[1];
}

TEST(Disc, MaskIsCentredOnTheIntegerHalves) {
    struct Case {
        std::uint64_t w, h;
        float rx, ry;
        std::vector<std::uint8_t> want;
    };
    const Case cases[] = {
        {5, 3, 1, 1, {0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 0, 0}},
        {4, 3, 1, 1, {0, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0}},  // centre column 2
        {2, 2, 1, 1, {0, 1, 1, 1}},                          // offsets beyond the edge dropped
        {3, 1, 0, 1, {0, 0, 0}},
        {0, 0, 1, 1, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(balloon::disc_mask(c.w, c.h, c.rx, c.ry), c.want) << c.w << "x" << c.h;
}

}  // namespace
}  // namespace zembrio
